// zpkhost info MODULE FUNCTION and info --format json, markdown and html: a module's tables with the
// entries of the reference file beside it, for our modules (whose reference files the build puts
// beside them) and for a copy of the Probe module given reference files of its own.
#include "zpkhost_runner.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace zpk::test {
namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A copy of the Probe module in the test's folder, with `reference` beside it as Probe.md.
class ReferenceFileTest : public ZpkhostTest {
protected:
    std::string probeWithReference(const std::string &reference) {
        const std::filesystem::path built = modulePath("Probe");
        const std::filesystem::path copy = dir_ / built.filename();
        std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
        writeFile("Probe.md", reference);
        return copy.string();
    }
};

const std::string kProbeReference =
    "# Probe\n"
    "\n"
    "A library for tests.\n"
    "\n"
    "## ProbeArgs\n"
    "\n"
    "Echoes its arguments.\n"
    "\n"
    "### Formula\n"
    "\n"
    "P[t] = Series[t] * Scale + Offset - Minus.\n"
    "\n"
    "```\n"
    "## not a heading inside a fenced block\n"
    "```\n"
    "\n"
    "### Lookback\n"
    "\n"
    "| Call | First bar |\n"
    "|---|---|\n"
    "| `ProbeArgs(1, close, U, \"x\", 0)` | 1 |\n"
    "\n"
    "### Example\n"
    "\n"
    "Formula: `ProbeArgs(1, close, Ten, \"it's\", 0)`\n"
    "Range: `2025-01-01:`\n";

TEST_F(ZpkhostTest, InfoOfOneFunctionPrintsItsTablesAndItsEntryFromTheFileBesideTheModule) {
    RunOutcome outcome = run({"info", modulePath("ZENOBAR"), "MyMov"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::string head = "MyMov: My Moving Average\n"
                             "Module: " + modulePath("ZENOBAR") + "\n"
                             "Arguments: 3\n"
                             "    0: DataArray DataArray\n"
                             "    1: Numeric Period\n"
                             "    2: Custom Method\n"
                             "         Simple = 0\n"
                             "         S = 0\n"
                             "         Triangular = 1\n"
                             "         T = 1\n"
                             "         Weighted = 2\n"
                             "         W = 2\n"
                             "         Exponential = 3\n"
                             "         E = 3\n\n";
    EXPECT_EQ(outcome.out.substr(0, head.size()), head);
    for (const char *section : {"\nFormula:\n", "\nArguments:\n- `DataArray`", "\nLookback:\n", "\nNaN, infinities and short series:\n"}) {
        EXPECT_TRUE(contains(outcome.out, section)) << section;
    }
    EXPECT_TRUE(contains(outcome.out, "\nExample:\nzpkhost run --prices examples/prices.csv --module ZENOBAR 'MyMov("));

    // A numbered variant shows its base's entry and says which functions compute alike; the name
    // is found in any letter case, as run finds it.
    RunOutcome variant = run({"info", modulePath("ZENOBAR"), "signaltre2"});
    ASSERT_EQ(variant.status, 0) << variant.err;
    EXPECT_EQ(variant.out.substr(0, variant.out.find("Module:")), "SignalTre2: ZENOBAR\xC2\xAE-Signal_Tre2\n");
    EXPECT_TRUE(contains(variant.out, "\nComputed alike: SignalTre, SignalTre2, SignalTre3\n\nA copy of the close."));

    // A function of a module without a reference file: the tables, and where the file was looked for.
    RunOutcome bare = run({"info", modulePath("Probe"), "ProbeArgs"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    const std::filesystem::path beside = std::filesystem::path(modulePath("Probe")).replace_extension(".md");
    EXPECT_TRUE(contains(bare.out, "    4: Numeric Minus\n\nNo reference file beside the module (" + beside.string() + ").\n"))
        << bare.out;

    expectBadInput(run({"info", modulePath("ZENOBAR"), "MyMovs"}), "has no function 'MyMovs'",
                   "a function the module lacks");
}

TEST_F(ZpkhostTest, InfoJsonGivesEveryFunctionArgumentKindChoiceAndReferenceEntry) {
    RunOutcome outcome = run({"info", modulePath("ZENOBAR"), "--format", "json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json info = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(info["name"], "ZENOBAR");
    EXPECT_EQ(info["interfaceVersion"], 1);
    ASSERT_EQ(info["functions"].size(), 22u);
    const nlohmann::json &myMov = info["functions"][0];
    EXPECT_EQ(myMov["name"], "MyMov");
    ASSERT_EQ(myMov["arguments"].size(), 3u);
    EXPECT_EQ(myMov["arguments"][1], (nlohmann::json{{"name", "Period"}, {"kind", "Numeric"}, {"choices", nlohmann::json::array()}}));
    EXPECT_EQ(myMov["arguments"][2]["kind"], "Custom");
    ASSERT_EQ(myMov["arguments"][2]["choices"].size(), 8u);
    EXPECT_EQ(myMov["arguments"][2]["choices"][7], (nlohmann::json{{"text", "E"}, {"id", 3}}));
    const nlohmann::json &entry = myMov["reference"];
    EXPECT_EQ(entry["names"], nlohmann::json::array({"MyMov"}));
    EXPECT_EQ(entry["lookback"][0], (nlohmann::json{{"call", "MyMov(close, 20, Simple)"}, {"firstBar", 20}}));
    EXPECT_EQ(entry["example"]["chart"], "MyMov.svg");
    // The signals' variants share their base's entry; the file's entries name all 22 functions.
    EXPECT_EQ(info["functions"][21]["reference"]["names"], nlohmann::json::array({"SignalTre", "SignalTre2", "SignalTre3"}));
    std::size_t named = 0;
    for (const nlohmann::json &names : info["referenceEntries"]) named += names.size();
    EXPECT_EQ(named, 22u);

    // One function only; a module without a reference file has null entries.
    RunOutcome one = run({"info", modulePath("Probe"), "ProbeArgs", "--format", "JSON"});
    ASSERT_EQ(one.status, 0) << one.err;
    const nlohmann::json probe = nlohmann::json::parse(one.out);
    EXPECT_TRUE(probe["referenceFile"].is_null());
    ASSERT_EQ(probe["functions"].size(), 1u);
    EXPECT_TRUE(probe["functions"][0]["reference"].is_null());
}

TEST_F(ReferenceFileTest, MarkdownEntryHasTheTablesProseAndRunnableExamples) {
    const std::string probe = probeWithReference(kProbeReference);
    RunOutcome outcome = run({"info", probe, "ProbeArgs", "--format", "markdown"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "\n## ProbeArgs\n\n"
              "- `ProbeArgs`: \"Series \xC3\x97 Scale + Offset \xE2\x80\x93 Minus + length of Label\"\n\n"
              "Echoes its arguments.\n\n"
              "| Argument | Kind | Choices (text = id) |\n|---|---|---|\n"
              "| `Offset` | Numeric |  |\n"
              "| `Series` | DataArray |  |\n"
              "| `Scale` | Custom | `Unit` = 1, `U` = 1, `Ten` = 10, `T` = 10, `Hundred` = 100, `k` = 1000, `K` = 1024 |\n"
              "| `Label` | String |  |\n"
              "| `Minus` | Numeric |  |\n\n"
              "### Formula\n\nP[t] = Series[t] * Scale + Offset - Minus.\n\n```\n## not a heading inside a fenced block\n```\n\n"
              "### Lookback\n\n| Call | First bar |\n|---|---|\n| `ProbeArgs(1, close, U, \"x\", 0)` | 1 |\n\n"
              "### Example\n\n"
              "```sh\nzpkhost run --prices examples/prices.csv --module Probe \"ProbeArgs(1, close, Ten, \\\"it's\\\", 0)\" "
              "--range 2025-01-01: --chart ProbeArgs.svg\n```\n\n"
              "```python\nimport zpk\nzpk.evaluate(\"examples/prices.csv\", 'ProbeArgs(1, close, Ten, \"it\\'s\", 0)').loc[\"2025-01-01\":]\n```\n\n"
              "![ProbeArgs(1, close, Ten, \"it's\", 0) over the sample prices](ProbeArgs.svg)\n");
}

// The HTML page: in a build with cmark-gfm the whole document, headings with the anchors the
// table of functions links to and the reference file's raw HTML left out; elsewhere (the cross
// builds) a one-line refusal before the module is loaded, and nothing on stdout.
TEST_F(ReferenceFileTest, HtmlPageWhereBuiltWithCmarkGfmAndOneLineRefusalElsewhere) {
    std::string reference = kProbeReference;
    const std::string prose = "Echoes its arguments.";
    reference.replace(reference.find(prose), prose.size(), prose + " <script>alert(1)</script>");
    const std::string probe = probeWithReference(reference);
    RunOutcome outcome = run({"info", probe, "--format", "html"});
    if (ZPK_HTML_PAGES) {
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out.rfind("<!DOCTYPE html>\n", 0), 0u) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "<a href=\"#probeargs\"><code>ProbeArgs</code></a>")) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "<h2 id=\"probeargs\">ProbeArgs</h2>")) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "<td><code>ProbeArgs(1, close, U, &quot;x&quot;, 0)</code></td>")) << outcome.out;
        EXPECT_FALSE(contains(outcome.out, "<script")) << outcome.out;
    } else {
        expectBadInput(outcome, "--format html: this zpkhost was built without cmark-gfm", "html");
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(ReferenceFileTest, AReferenceFileNotOfItsFormIsBadInputNamingItsLine) {
    struct Case {
        const char *what;
        std::string reference;
        const char *message;
    };
    const std::string entry = "## ProbeArgs\n\n### Example\n\nFormula: `ProbeArgs(1, close, U, \"\", 0)`\n";
    const Case cases[] = {
        {"no title", entry, "Probe.md', at its end: no '# ' title"},
        {"no example", "# Probe\n\n## ProbeArgs\n\nText.\n", "line 3: ProbeArgs has no '### Example' with a line Formula: `...`"},
        {"an entry given twice", "# Probe\n\n" + entry + "\n" + entry, "line 9: the function ProbeArgs has a second entry"},
        {"an example line of another form", "# Probe\n\n" + entry + "Run it daily.\n",
         "an Example holds only lines Formula: `...` and Range: `FROM:TO`, not 'Run it daily.'"},
        {"a lookback row without a bar", "# Probe\n\n## ProbeArgs\n\n### Lookback\n\n| Call | First bar |\n|---|---|\n| `ProbeArgs` | soon |\n",
         "a Lookback row is | `CALL` | FIRST BAR |, not '| `ProbeArgs` | soon |'"},
        {"an unclosed fence", "# Probe\n\n" + entry + "```\n", "a fenced block that is never closed"},
    };
    for (const Case &c : cases) {
        const std::string probe = probeWithReference(c.reference);
        expectBadInput(run({"info", probe, "ProbeArgs"}), c.message, c.what);
    }
    // The plain listing of a module reads no reference file.
    const std::string probe = probeWithReference("not a reference");
    EXPECT_EQ(run({"info", probe}).status, 0);
}

}  // namespace
}  // namespace zpk::test
