// zpkhost run --chart: the SVG file read back by an XML parser (expat), and drawn by a real
// renderer (rsvg-convert) into a PNG that is then read back (libpng); the PNG that zpkhost writes
// itself read back the same way, and its PDF by pdfinfo.
#include "zpkhost_runner.hpp"

#include <expat.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zpk::test {
namespace {

struct PlacedText {
    std::string text;
    double x, y;
    std::string anchor;
};

struct SvgLine {
    double x1, y1, x2, y2;
    std::string stroke;
};

struct SvgPath {
    std::string d, stroke, fill;
};

// What the chart shows as text: every <text> element with its y (and with its x and anchor), its
// lines and paths, and how many elements of each name it has.
struct SvgContent {
    bool wellFormed = false;
    std::string error;
    std::string root;
    std::string rootNamespace;
    std::map<std::string, int> elements;
    std::vector<std::pair<std::string, double>> texts;  // content, y
    std::set<std::string> lineColours;                   // the strokes of <path> and <line>
    std::vector<PlacedText> placedTexts;
    std::vector<SvgLine> lines;
    std::vector<SvgPath> paths;
};

struct SvgParse {
    SvgContent content;
    bool inText = false;
    std::string text;
    double textY = 0, textX = 0;
    std::string textAnchor;
};

// The attributes of an element by name.
std::map<std::string, std::string> attributesOf(const XML_Char **attributes) {
    std::map<std::string, std::string> named;
    for (int i = 0; attributes[i] != nullptr; i += 2) named[attributes[i]] = attributes[i + 1];
    return named;
}

void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *parse = static_cast<SvgParse *>(data);
    if (parse->content.root.empty()) {
        parse->content.root = name;
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            if (std::string(attributes[i]) == "xmlns") parse->content.rootNamespace = attributes[i + 1];
        }
    }
    ++parse->content.elements[name];
    if (std::string(name) == "path" || std::string(name) == "line") {
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            if (std::string(attributes[i]) == "stroke") parse->content.lineColours.insert(attributes[i + 1]);
        }
    }
    std::map<std::string, std::string> named = attributesOf(attributes);
    if (std::string(name) == "text") {
        parse->inText = true;
        parse->text.clear();
        parse->textY = std::atof(named["y"].c_str());
        parse->textX = std::atof(named["x"].c_str());
        parse->textAnchor = named["text-anchor"];
    }
    if (std::string(name) == "line") {
        parse->content.lines.push_back({std::atof(named["x1"].c_str()), std::atof(named["y1"].c_str()),
                                        std::atof(named["x2"].c_str()), std::atof(named["y2"].c_str()),
                                        named["stroke"]});
    }
    if (std::string(name) == "path") parse->content.paths.push_back({named["d"], named["stroke"], named["fill"]});
}

void XMLCALL onEnd(void *data, const XML_Char *name) {
    auto *parse = static_cast<SvgParse *>(data);
    if (std::string(name) == "text") {
        parse->content.texts.emplace_back(parse->text, parse->textY);
        parse->content.placedTexts.push_back({parse->text, parse->textX, parse->textY, parse->textAnchor});
        parse->inText = false;
    }
}

void XMLCALL onCharacters(void *data, const XML_Char *characters, int length) {
    auto *parse = static_cast<SvgParse *>(data);
    if (parse->inText) parse->text.append(characters, static_cast<std::size_t>(length));
}

SvgContent parseSvg(const std::string &document) {
    SvgParse parse;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    parse.content.wellFormed =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    if (!parse.content.wellFormed) {
        parse.content.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                              std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return parse.content;
}

// The y of the text that starts with `prefix`, or -1.
double textY(const SvgContent &svg, const std::string &prefix) {
    for (const auto &[text, y] : svg.texts) {
        if (text.rfind(prefix, 0) == 0) return y;
    }
    return -1;
}

struct Picture {
    bool read = false;
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Picture readPng(const std::string &path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    picture.read = png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

const std::vector<std::string> kModules = {"--module", "@Brevane", "--module", "@ZENOBAR", "--module", "@Ambrel"};

std::vector<std::string> chartRun(const std::string &chart, const std::vector<std::string> &formulas,
                                  const std::string &range) {
    std::vector<std::string> args = {"run", "--prices", samplePrices(), "--chart", chart};
    args.insert(args.end(), kModules.begin(), kModules.end());
    if (!range.empty()) {
        args.push_back("--range");
        args.push_back(range);
    }
    args.insert(args.end(), formulas.begin(), formulas.end());
    return args;
}

TEST_F(ZpkhostTest, TheChartIsWellFormedSvgWithALegendNamingEveryCallInItsPane) {
    const std::string chart = pathIn("chart.svg");
    // A formula with markup characters in its text, to see them escaped.
    const std::vector<std::string> formulas = {"ChannelHigh(close, 1, 0)", "MyMov(close, 20, Exponential)",
                                               "BrevanePeriod(close)", "AmbrelFunc", "SumArrays(\"O<H&L>C\")"};
    RunOutcome outcome = run(chartRun(chart, formulas, "2025-01-01:"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const SvgContent svg = parseSvg(readText(chart));
    ASSERT_TRUE(svg.wellFormed) << svg.error;
    EXPECT_EQ(svg.root, "svg");
    EXPECT_EQ(svg.rootNamespace, "http://www.w3.org/2000/svg");
    EXPECT_GE(svg.elements.at("path"), 5);

    // Fewer than 260 bars: OHLC bars. The channel and the average share the price pane's legend
    // row; the cycle period, the +1/-1 signal and the sum of four prices each have a pane below,
    // in the order of the formulas.
    const double prices = textY(svg, "Open, high, low, close  ");
    EXPECT_GT(prices, 0);
    EXPECT_EQ(textY(svg, "ChannelHigh(close, 1, 0)  "), prices);
    EXPECT_EQ(textY(svg, "MyMov(close, 20, Exponential)  "), prices);
    const double volume = textY(svg, "Volume  ");
    const double period = textY(svg, "BrevanePeriod(close)  ");
    const double signal = textY(svg, "AmbrelFunc  ");
    const double sum = textY(svg, "SumArrays(\"O<H&L>C\")  ");
    EXPECT_GT(volume, prices + 300) << "the volumes right below the prices";
    EXPECT_GT(period, volume + 80);
    EXPECT_GT(signal, period + 80);
    EXPECT_GT(sum, signal + 80);
    // Dates along the bottom: months of 2025, the year on the first.
    EXPECT_GT(textY(svg, "Jan 2025"), sum);
    EXPECT_GT(textY(svg, "Feb"), sum);
    EXPECT_GT(textY(svg, "Aug"), sum);
}

TEST_F(ZpkhostTest, ManyBarsAreDrawnAsTheCloseLineWithYearsAlongTheBottom) {
    const std::string chart = pathIn("chart.svg");
    RunOutcome outcome = run(chartRun(chart, {"MyMov(close, 50, Simple)"}, ""));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const SvgContent svg = parseSvg(readText(chart));
    ASSERT_TRUE(svg.wellFormed) << svg.error;
    EXPECT_GT(textY(svg, "Close  "), 0);
    EXPECT_EQ(textY(svg, "Open, high, low, close"), -1);
    for (const char *year : {"2019", "2021", "2025"}) EXPECT_GT(textY(svg, year), 0) << year;
}

// A chart picture of the run below: full width, with lines, bars and text in several colours,
// neither blank nor mostly ink.
void expectDrawnChart(const Picture &picture, const std::string &what) {
    ASSERT_TRUE(picture.read) << what;
    EXPECT_EQ(picture.width, 1200u) << what;
    EXPECT_GT(picture.height, 600u) << what;
    std::size_t inked = 0;
    std::set<unsigned long> colours;
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const unsigned char r = picture.rgba[i], g = picture.rgba[i + 1], b = picture.rgba[i + 2];
        if (r < 200 || g < 200 || b < 200) ++inked;
        colours.insert((static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) | b);
    }
    const double pixels = static_cast<double>(picture.width) * picture.height;
    EXPECT_GT(static_cast<double>(inked) / pixels, 0.03) << what << ": too little is drawn";
    EXPECT_LT(static_cast<double>(inked) / pixels, 0.6) << what << ": the picture is mostly ink";
    EXPECT_GT(colours.size(), 50u) << what << ": lines, bars and text in several colours";
}

const std::vector<std::string> kThreeLibraries = {"ChannelLow(close, 1, 0)", "BrevanePeriod(close)", "AmbrelFunc"};
constexpr char kHalfYear[] = "2024-06-01:2024-12-31";

TEST_F(ZpkhostTest, ARealRendererDrawsTheChartIntoAPictureThatIsNotBlank) {
    const std::string renderer = ZPK_RSVG_CONVERT;
    ASSERT_FALSE(renderer.empty()) << "rsvg-convert was not found when the build was configured: install "
                                      "Debian's librsvg2-bin";
    const std::string chart = pathIn("chart.svg");
    const std::string png = pathIn("chart.png");
    RunOutcome outcome = run(chartRun(chart, kThreeLibraries, kHalfYear));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string command = "'" + renderer + "' '" + chart + "' -o '" + png + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expectDrawnChart(readPng(png), png);
}

// Output of a program run through the shell, and its exit status.
std::pair<int, std::string> commandOutput(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, output};
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    return {pclose(pipe), output};
}

TEST_F(ZpkhostTest, TheChartIsWrittenAsThePictureOrPageItsNameAsksFor) {
    const std::string png = pathIn("chart.png");
    RunOutcome drawn = run(chartRun(png, kThreeLibraries, kHalfYear));
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    expectDrawnChart(readPng(png), png);

    const std::string pdfinfo = ZPK_PDFINFO;
    ASSERT_FALSE(pdfinfo.empty()) << "pdfinfo was not found when the build was configured: install Debian's "
                                     "poppler-utils";
    const std::string pdf = pathIn("chart.pdf");
    RunOutcome printed = run(chartRun(pdf, kThreeLibraries, kHalfYear));
    ASSERT_EQ(printed.status, 0) << printed.err;
    const auto [status, info] = commandOutput("'" + pdfinfo + "' '" + pdf + "' 2>&1");
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    // One pixel of the picture is one point of the page.
    const Picture picture = readPng(png);
    EXPECT_NE(info.find("Page size:       " + std::to_string(picture.width) + " x " +
                        std::to_string(picture.height) + " pts"),
              std::string::npos)
        << info;
}

// The labels along the bottom: the texts lowest in the picture.
std::vector<std::string> dateLabels(const SvgContent &svg) {
    double bottom = 0;
    for (const auto &[text, y] : svg.texts) bottom = std::max(bottom, y);
    std::vector<std::string> labels;
    for (const auto &[text, y] : svg.texts) {
        if (y == bottom) labels.push_back(text);
    }
    return labels;
}

// The date `days` after 1970-01-01 as YYYY-MM-DD (days from civil, backwards).
std::string isoDateOfDay(long long days) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", year, month, day);
    return text;
}

// `bars` daily bars from 1000-01-01 on, prices swinging slowly between 80 and 120.
std::string daysOfPrices(std::size_t bars) {
    const long long firstDay = -354'285;  // 1000-01-01
    std::string text = "Date,Open,High,Low,Close,Volume\n";
    text.reserve(bars * 48);
    char row[96];
    for (std::size_t i = 0; i < bars; ++i) {
        const double close = 100 + 20 * std::sin(static_cast<double>(i) / 5000.0) + static_cast<double>(i % 7) * 0.1;
        std::snprintf(row, sizeof row, ",%.2f,%.2f,%.2f,%.2f,%zu\n", close - 0.2, close + 0.5, close - 0.5, close,
                      1000 + i % 997);
        text += isoDateOfDay(firstDay + static_cast<long long>(i)) + row;
    }
    return text;
}

// Five-minute bars from 09:30 to 16:00 on `days` days from 2024-01-02 on, in a Time column.
std::string intradayPrices(int days) {
    std::string text = "Date,Time,Open,High,Low,Close\n";
    char row[96];
    for (int day = 0; day < days; ++day) {
        for (int minute = 9 * 60 + 30; minute <= 16 * 60; minute += 5) {
            const double close = 500 + 10 * std::sin(minute / 40.0 + day);
            std::snprintf(row, sizeof row, "2024-01-%02d,%02d:%02d,%.2f,%.2f,%.2f,%.2f\n", 2 + day, minute / 60,
                          minute % 60, close, close + 0.1, close - 0.1, close);
            text += row;
        }
    }
    return text;
}

// How many pixels of the plot area below `top` have the colour `hex` ("#rrggbb"), give or take the
// renderer's smoothing of edges.
std::size_t pixelsOfColourBelow(const Picture &picture, const std::string &hex, double top) {
    const long wanted = std::strtol(hex.c_str() + 1, nullptr, 16);
    const int r = static_cast<int>(wanted >> 16), g = static_cast<int>((wanted >> 8) & 0xff), b = static_cast<int>(wanted & 0xff);
    std::size_t count = 0;
    for (unsigned y = static_cast<unsigned>(std::max(0.0, top)); y < picture.height; ++y) {
        for (unsigned x = 16; x < 1116 && x < picture.width; ++x) {
            const unsigned char *p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            if (std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24) ++count;
        }
    }
    return count;
}

std::string renderedBy(const std::string &chart, const std::string &png) {
    const std::string renderer = ZPK_RSVG_CONVERT;
    if (renderer.empty()) return "rsvg-convert was not found when the build was configured";
    const std::string command = "'" + renderer + "' '" + chart + "' -o '" + png + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "rsvg-convert refused " + chart;
    return readPng(png).read ? "" : "no picture in " + png;
}

// From one bar to a million: every chart is drawn, has a date on the first label with its year,
// puts each series in the same pane whatever it shows, and stays small with few gridlines.
TEST_F(ZpkhostTest, ChartsOfEverySpanAreDrawnWithDatesAndTheirSeriesInTheirPanes) {
    const std::string sample = samplePrices();
    const struct {
        const char *what;
        std::string prices;  // empty: the sample file
        std::string range;
        std::string firstLabel;
    } cases[] = {
        {"one bar", "Date,Open,High,Low,Close,Volume\n2024-03-05,1,2,0.5,1.5,100\n", "", "Mar 5, 2024"},
        {"one bar of the sample", "", "2024-03-05:2024-03-05", "Mar 5, 2024"},
        {"five bars", daysOfPrices(5), "", "Jan 1, 1000"},
        {"a month of the sample", "", "2024-03-01:2024-03-31", "Mar 1, 2024"},
        {"a month starting a year", "", "2024-01-01:2024-01-31", "Jan 1, 2024"},
        {"the whole sample", "", "", "2018"},
        {"a million bars", daysOfPrices(1'000'000), "", "1000"},
        {"three days of five-minute bars", intradayPrices(3), "", "Jan 2, 2024"},
    };
    for (const auto &c : cases) {
        const std::string prices = c.prices.empty() ? sample : writeFile("prices.csv", c.prices);
        const std::string chart = pathIn("chart.svg");
        std::vector<std::string> args = {"run", "--prices", prices, "--chart", chart, "--module", "@Brevane",
                                         "ChannelHigh(close, 1, 0)", "BrevanePeriod(close)"};
        if (!c.range.empty()) args.insert(args.end(), {"--range", c.range});
        RunOutcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        const std::string document = readText(chart);
        EXPECT_LT(document.size(), 3'000'000u) << c.what;
        const SvgContent svg = parseSvg(document);
        ASSERT_TRUE(svg.wellFormed) << c.what << ": " << svg.error;
        const std::vector<std::string> labels = dateLabels(svg);
        ASSERT_FALSE(labels.empty()) << c.what;
        EXPECT_EQ(labels.front(), c.firstLabel) << c.what;
        EXPECT_LE(labels.size(), 16u) << c.what;
        EXPECT_LE(svg.elements.at("line"), 60) << c.what << ": gridlines stay few";

        // The channel tracks the close and overlays it; the cycle period has a pane of its own
        // (when there are bars enough to compute either).
        const double prices_ = textY(svg, "Open, high, low, close  ") > 0 ? textY(svg, "Open, high, low, close  ")
                                                                        : textY(svg, "Close  ");
        EXPECT_EQ(textY(svg, "ChannelHigh(close, 1, 0)  "), prices_) << c.what;
        if (textY(svg, "BrevanePeriod(close)  (no bar computed)") < 0) {
            EXPECT_GT(textY(svg, "BrevanePeriod(close)  "), prices_ + 300) << c.what;
        }
        ASSERT_EQ(renderedBy(chart, pathIn("chart.png")), "") << c.what;

        // Every series with a bar computed is seen in its pane, below its legend: also a lone value,
        // which no line joins. The series take the palette's first colours in the order written.
        const Picture picture = readPng(pathIn("chart.png"));
        const struct {
            const char *legend;
            const char *colour;
        } drawn[] = {{"ChannelHigh(close, 1, 0)  ", "#1f6fd1"}, {"BrevanePeriod(close)  ", "#e8730c"}};
        for (const auto &series : drawn) {
            if (textY(svg, std::string(series.legend) + "(no bar computed)") > 0) continue;
            EXPECT_GE(pixelsOfColourBelow(picture, series.colour, textY(svg, series.legend) + 8), 4u)
                << c.what << ": " << series.legend << "is not drawn";
        }
    }
}

TEST_F(ZpkhostTest, ThePaneOfAFormulaCanBeChosenAndTenSeriesHaveTenColours) {
    const std::string chart = pathIn("chart.svg");
    RunOutcome outcome = run({"run", "--prices", samplePrices(), "--chart", chart, "--module", "@Brevane",
                           "--pane", "1=own", "--pane", "2=price", "ChannelHigh(close, 1, 0)",
                           "BrevanePeriod(close)"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    SvgContent svg = parseSvg(readText(chart));
    EXPECT_EQ(textY(svg, "BrevanePeriod(close)  "), textY(svg, "Close  "));
    EXPECT_GT(textY(svg, "ChannelHigh(close, 1, 0)  "), textY(svg, "Close  ") + 300);

    for (const char *bad : {"3=price", "0=own", "1=left", "x"}) {
        RunOutcome refused = run({"run", "--prices", samplePrices(), "--chart", chart, "--module", "@Brevane",
                               "--pane", bad, "ChannelHigh(close, 1, 0)", "BrevanePeriod(close)"});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("is not N=price or N=own"), std::string::npos) << refused.err;
    }

    std::vector<std::string> args = {"run", "--prices", samplePrices(), "--chart", chart, "--module", "@ZENOBAR"};
    for (int period = 2; period < 12; ++period) args.push_back("MyMov(close, " + std::to_string(period) + ", Simple)");
    ASSERT_EQ(run(args).status, 0);
    svg = parseSvg(readText(chart));
    // Ten series, the close line, and the grey of gridlines and frames.
    EXPECT_GE(svg.lineColours.size(), 12u);
}

TEST_F(ZpkhostTest, LegendsWriteMillionsAsPeopleDo) {
    const std::string chart = pathIn("chart.svg");
    ASSERT_EQ(run({"run", "--prices", samplePrices(), "--chart", chart, "--module", "@ZENOBAR", "--range",
                   "2018-01-01:2018-01-02", "MyMov(volume, 1, Simple)"})
                  .status,
              0);
    EXPECT_GT(textY(parseSvg(readText(chart)), "MyMov(volume, 1, Simple)  2.41M"), 0);
}

// ---- what the axes and legends say ------------------------------------------------------------------

constexpr double kLegendX = 40;       // a pane's first legend entry
constexpr double kValueLabelX = 1124;  // the value labels, right of a plot 1200 pixels wide

// The value labels of the pane under the legend that starts with `legend`, top to bottom.
std::vector<std::string> valueLabelsOf(const SvgContent &svg, const std::string &legend, double labelX = kValueLabelX) {
    const double top = textY(svg, legend);
    double bottom = 1e9;
    for (const PlacedText &text : svg.placedTexts) {
        if (text.x == kLegendX && text.anchor == "start" && text.y > top) bottom = std::min(bottom, text.y);
    }
    std::vector<std::pair<double, std::string>> labels;
    for (const PlacedText &text : svg.placedTexts) {
        if (text.x == labelX && text.y > top && text.y < bottom) labels.emplace_back(text.y, text.text);
    }
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> texts;
    for (const auto &label : labels) texts.push_back(label.second);
    return texts;
}

// The y of the value label `label` in the pane under `legend`.
double valueLabelY(const SvgContent &svg, const std::string &legend, const std::string &label,
                   double labelX = kValueLabelX) {
    const double top = textY(svg, legend);
    double found = -1;
    for (const PlacedText &text : svg.placedTexts) {
        if (text.x == labelX && text.y > top && text.text == label && (found < 0 || text.y < found)) found = text.y;
    }
    return found;
}

// The volumes get a pane below the prices where the file gives any trade: their axis stands on zero
// and counts in millions as people do; a file without the column, or with nothing but zeros in it
// (as files of currencies have), has no volume pane.
TEST_F(ZpkhostTest, VolumesHaveAPaneBelowThePricesWhereTheFileGivesThem) {
    std::string noColumn = "Date,Open,High,Low,Close\n", noTrades = "Date,Open,High,Low,Close,Volume\n";
    for (int day = 1; day <= 30; ++day) {
        noColumn += isoDateOfDay(20'089 + day) + ",1.1,1.2,1.0,1.15\n";
        noTrades += isoDateOfDay(20'089 + day) + ",1.1,1.2,1.0,1.15,0\n";
    }
    const struct {
        const char *what;
        std::string prices;               // empty for the sample
        std::vector<std::string> labels;  // the volume pane's value labels, top to bottom; none for no pane
    } cases[] = {
        {"the sample's 2025 volumes", "", {"2M", "0"}},
        {"no volume column", noColumn, {}},
        {"volumes all zero", noTrades, {}},
    };
    for (const auto &c : cases) {
        const std::string chart = pathIn("chart.svg");
        const std::string prices = c.prices.empty() ? samplePrices() : writeFile("prices.csv", c.prices);
        RunOutcome outcome = run({"run", "--prices", prices, "--chart", chart, "--module", "@ZENOBAR", "--range",
                                  "2025-01-01:", "MyMov(close, 5, Simple)"});
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        const SvgContent svg = parseSvg(readText(chart));
        EXPECT_GT(textY(svg, "Open, high, low, close  ") + textY(svg, "Close  "), 0) << c.what;
        if (c.labels.empty()) {
            EXPECT_EQ(textY(svg, "Volume"), -1) << c.what;
            continue;
        }
        EXPECT_GT(textY(svg, "Volume  2.42M"), textY(svg, "Close  ")) << c.what << ": the last bar's volume";
        EXPECT_EQ(valueLabelsOf(svg, "Volume  "), c.labels) << c.what;
    }
}

std::string chartTitleOf(const SvgContent &svg) { return svg.texts.empty() ? "" : svg.texts.front().first; }

TEST_F(ZpkhostTest, AFileOfClosesAloneIsLegendedCloseAndTitlesGroupTheirThousands) {
    std::string closes = "Date,Close\n";
    for (int day = 1; day <= 120; ++day) closes += isoDateOfDay(19'723 + day) + "," + std::to_string(100 + day % 9) + "\n";
    const struct {
        const char *what;
        std::string prices;
        const char *legend;
        const char *bars;
    } cases[] = {
        {"120 closes", closes, "Close  ", "  \xC2\xB7  120 bars"},
        {"one bar", "Date,Open,High,Low,Close\n2024-03-05,1,2,0.5,1.5\n", "Open, high, low, close  ", "  \xC2\xB7  1 bar"},
        {"12,345 bars", daysOfPrices(12'345), "Close  ", "  \xC2\xB7  12,345 bars"},
    };
    for (const auto &c : cases) {
        const std::string chart = pathIn("chart.svg");
        RunOutcome outcome = run({"run", "--prices", writeFile("prices.csv", c.prices), "--chart", chart, "--module",
                                  "@ZENOBAR", "MyMov(close, 5, Simple)"});
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        const SvgContent svg = parseSvg(readText(chart));
        EXPECT_GT(textY(svg, c.legend), 0) << c.what;
        if (std::string(c.legend) == "Close  ") EXPECT_EQ(textY(svg, "Open, high, low, close"), -1) << c.what;
        const std::string title = chartTitleOf(svg);
        EXPECT_TRUE(title.size() > std::strlen(c.bars) && title.compare(title.size() - std::strlen(c.bars), std::string::npos, c.bars) == 0)
            << c.what << ": " << title;
    }
}

// Intraday bars: the first bar's day with its year, then times of day, and the day where it
// changes; over more days, days.
TEST_F(ZpkhostTest, IntradayBarsAreMarkedByTimesOfDayAndTheDayWhereItChanges) {
    std::string seconds = "Date,Time,Close\n";
    for (int second = 0; second <= 60; second += 2) {
        char row[48];
        std::snprintf(row, sizeof row, "2024-01-02,09:%02d:%02d,100\n", 30 + second / 60, second % 60);
        seconds += row;
    }
    const struct {
        const char *what;
        std::string prices;
        std::vector<std::string> labels;
    } cases[] = {
        {"three days of five-minute bars", intradayPrices(3),
         {"Jan 2, 2024", "12:00", "15:00", "Jan 3", "12:00", "15:00", "Jan 4", "12:00", "15:00"}},
        // 10:00 would crowd the first label.
        {"a day of five-minute bars", intradayPrices(1), {"Jan 2, 2024", "11:00", "12:00", "13:00", "14:00", "15:00", "16:00"}},
        {"a minute of two-second bars", seconds,
         {"Jan 2, 2024", "09:30:10", "09:30:15", "09:30:20", "09:30:25", "09:30:30", "09:30:35", "09:30:40",
          "09:30:45", "09:30:50", "09:30:55", "09:31:00"}},
        // Too many days for times of day; Jan 3 would crowd the first label.
        {"thirteen days of five-minute bars", intradayPrices(13),
         {"Jan 2, 2024", "Jan 4", "Jan 5", "Jan 6", "Jan 7", "Jan 8", "Jan 9", "Jan 10", "Jan 11", "Jan 12", "Jan 13", "Jan 14"}},
    };
    for (const auto &c : cases) {
        const std::string chart = pathIn("chart.svg");
        RunOutcome outcome = run({"run", "--prices", writeFile("prices.csv", c.prices), "--chart", chart, "--module",
                                  "@ZENOBAR", "MyMov(close, 5, Simple)"});
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        EXPECT_EQ(dateLabels(parseSvg(readText(chart))), c.labels) << c.what;
    }
}

// The first x of a path's d: where an OHLC bar's line stands.
double firstX(const std::string &d) { return d.size() > 1 && d[0] == 'M' ? std::atof(d.c_str() + 1) : -1; }

TEST_F(ZpkhostTest, ALoneBarStandsUnderItsLabel) {
    const struct {
        const char *what;
        std::string prices;  // empty: the sample
        std::string range;
        const char *label;
    } cases[] = {
        {"a file of one bar", "Date,Open,High,Low,Close\n2024-03-05,1,2,0.5,1.5\n", "", "Mar 5, 2024"},
        {"one bar of the sample", "", "2024-03-05:2024-03-05", "Mar 5, 2024"},
        {"one intraday bar", "Date,Time,Open,High,Low,Close\n2024-03-05,10:30,1,2,0.5,1.5\n", "", "Mar 5, 2024"},
    };
    for (const auto &c : cases) {
        const std::string chart = pathIn("chart.svg");
        std::vector<std::string> args = {"run", "--prices", c.prices.empty() ? samplePrices() : writeFile("p.csv", c.prices),
                                         "--chart", chart, "--module", "@ZENOBAR", "MyMov(close, 1, Simple)"};
        if (!c.range.empty()) args.insert(args.end(), {"--range", c.range});
        RunOutcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        const SvgContent svg = parseSvg(readText(chart));
        double barX = -1;
        for (const SvgPath &path : svg.paths) {
            if (path.stroke == "#1a8f55" || path.stroke == "#cc3333") barX = firstX(path.d);
        }
        ASSERT_GT(barX, 0) << c.what << ": no OHLC bar drawn";
        const auto label = std::find_if(svg.placedTexts.begin(), svg.placedTexts.end(),
                                        [&](const PlacedText &text) { return text.text == c.label; });
        ASSERT_NE(label, svg.placedTexts.end()) << c.what;
        EXPECT_EQ(label->anchor, "middle") << c.what;
        EXPECT_EQ(label->x, barX) << c.what;
    }
}

// A 0/1 flag runs 0..1 and a -1/0/1 signal -1..1, labelled with those values alone, each with its
// zero line, whatever part of the file is drawn.
TEST_F(ZpkhostTest, SignalPanesRunOverTheirOwnValuesWithAZeroLine) {
    const std::string flag = "close > MyMov(close, 20, Simple)";
    const std::string sign = "(close > open) - (close < open)";
    for (const std::string range : {"", "2024-03-01:2024-03-31"}) {
        const std::string chart = pathIn("chart.svg");
        std::vector<std::string> args = {"run", "--prices", samplePrices(), "--chart", chart, "--module", "@ZENOBAR", flag, sign};
        if (!range.empty()) args.insert(args.end(), {"--range", range});
        RunOutcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << range << ": " << outcome.err;
        const SvgContent svg = parseSvg(readText(chart));
        const struct {
            std::string legend;
            std::vector<std::string> labels;
        } panes[] = {{flag + "  ", {"1", "0"}}, {sign + "  ", {"1", "0", "-1"}}};
        for (const auto &pane : panes) {
            EXPECT_EQ(valueLabelsOf(svg, pane.legend), pane.labels) << range << " " << pane.legend;
            const double zero = valueLabelY(svg, pane.legend, "0") - 4;
            const bool zeroLine = std::any_of(svg.lines.begin(), svg.lines.end(), [&](const SvgLine &line) {
                return line.stroke == "#9aa0a8" && line.y1 == zero && line.y2 == zero && line.x1 == 14 && line.x2 == 1118;
            });
            EXPECT_TRUE(zeroLine) << range << " " << pane.legend << ": no zero line at y " << zero;
        }
    }
}

// Pixels of the colour `hex` (as drawn at 85% over white, give or take smoothing) on row `y` of the plot.
std::size_t pixelsOnRow(const Picture &picture, const std::string &hex, unsigned y) {
    const long wanted = std::strtol(hex.c_str() + 1, nullptr, 16);
    auto over = [](long channel) { return static_cast<int>(std::lround(0.85 * static_cast<double>(channel) + 0.15 * 255)); };
    const int r = over(wanted >> 16), g = over((wanted >> 8) & 0xff), b = over(wanted & 0xff);
    std::size_t count = 0;
    for (unsigned x = 16; x < 1116 && x < picture.width && y < picture.height; ++x) {
        const unsigned char *p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
        if (std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24) ++count;
    }
    return count;
}

// 1,500 bars of +1 and -1 by turns over 1,104 pixel columns: every column holds both, so the pane
// is filled up and down from end to end, in one outline each way, with no seam between columns.
TEST_F(ZpkhostTest, ASignalOfMoreBarsThanPixelsIsDrawnAsFilledSteps) {
    std::string prices = "Date,Open,Close\n";
    for (int bar = 0; bar < 1500; ++bar) {
        prices += isoDateOfDay(16'436 + bar) + (bar % 2 == 0 ? ",1,2\n" : ",2,1\n");
    }
    const std::string sign = "(close > open) - (close < open)";
    const std::string chart = pathIn("chart.svg");
    RunOutcome outcome = run({"run", "--prices", writeFile("prices.csv", prices), "--chart", chart, "--module",
                              "@ZENOBAR", sign});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const SvgContent svg = parseSvg(readText(chart));
    for (const char *colour : {"#1a8f55", "#cc3333"}) {
        const auto fill = std::find_if(svg.paths.begin(), svg.paths.end(), [&](const SvgPath &path) { return path.fill == colour; });
        ASSERT_NE(fill, svg.paths.end()) << colour;
        EXPECT_EQ(std::count(fill->d.begin(), fill->d.end(), 'M'), 1) << colour << ": " << fill->d.substr(0, 200);
    }
    ASSERT_EQ(renderedBy(chart, pathIn("chart.png")), "");
    const Picture picture = readPng(pathIn("chart.png"));
    const double zero = valueLabelY(svg, sign + "  ", "0") - 4;
    ASSERT_GT(zero, 0);
    EXPECT_GE(pixelsOnRow(picture, "#1a8f55", static_cast<unsigned>(zero - 10)), 1095u) << "the upper half has seams";
    EXPECT_GE(pixelsOnRow(picture, "#cc3333", static_cast<unsigned>(zero + 10)), 1095u) << "the lower half has seams";
}

// A security that fell from 100 to 0.3 in 1,500 bars, by the same share every bar.
std::string fallingPrices() {
    std::string text = "Date,Close\n";
    char row[64];
    for (int bar = 0; bar < 1500; ++bar) {
        std::snprintf(row, sizeof row, ",%.4f\n", 100 * std::pow(0.003, bar / 1499.0));
        text += isoDateOfDay(16'436 + bar) + row;
    }
    return text;
}

TEST_F(ZpkhostTest, ALogarithmicPriceAxisGivesEqualRatiosEqualRoom) {
    const std::string prices = writeFile("prices.csv", fallingPrices());
    const std::string chart = pathIn("chart.svg");
    ASSERT_EQ(run({"run", "--prices", prices, "--chart", chart, "--module", "@ZENOBAR", "--log", "MyMov(close, 10, Simple)"}).status, 0);
    SvgContent svg = parseSvg(readText(chart));
    EXPECT_EQ(valueLabelsOf(svg, "Close  "), (std::vector<std::string>{"100", "50", "20", "10", "5", "2", "1", "0.5"}));
    const double y100 = valueLabelY(svg, "Close  ", "100"), y10 = valueLabelY(svg, "Close  ", "10"),
                 y1 = valueLabelY(svg, "Close  ", "1");
    EXPECT_NEAR(y10 - y100, y1 - y10, 0.2);
    EXPECT_GT(y1 - y10, 100);
    // The same on a linear axis: the last two thirds of the bars lie below 2, under one label.
    ASSERT_EQ(run({"run", "--prices", prices, "--chart", chart, "--module", "@ZENOBAR", "MyMov(close, 10, Simple)"}).status, 0);
    svg = parseSvg(readText(chart));
    EXPECT_EQ(valueLabelsOf(svg, "Close  ").back(), "0");
}

TEST_F(ZpkhostTest, TheChartTakesTheSizeAsked) {
    const std::string png = pathIn("chart.png");
    const std::string svgPath = pathIn("chart.svg");
    for (const std::string &chart : {png, svgPath}) {
        RunOutcome outcome = run({"run", "--prices", samplePrices(), "--chart", chart, "--size", "1600x900", "--module",
                                  "@Brevane", "ChannelHigh(close, 1, 0)", "BrevanePeriod(close)"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
    }
    const Picture picture = readPng(png);
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.width, 1600u);
    EXPECT_EQ(picture.height, 900u);
    const SvgContent svg = parseSvg(readText(svgPath));
    EXPECT_FALSE(valueLabelsOf(svg, "Close  ", 1600 - 76).empty()) << "the value labels stand right of the wider plot";
    EXPECT_FALSE(valueLabelsOf(svg, "BrevanePeriod(close)  ", 1600 - 76).empty());
}

TEST_F(ZpkhostTest, ChartSizesAndAxesThatCannotBeDrawnAreRefused) {
    const std::string prices = samplePrices();
    const std::string chart = pathIn("chart.svg");
    const std::string withZero = writeFile("zero.csv", "Date,Close\n2024-01-02,1\n2024-01-03,0\n2024-01-04,2\n");
    const struct {
        std::vector<std::string> words;
        const char *message;
    } cases[] = {
        {{"--prices", prices, "--chart", chart, "--size", "1600"}, "--size '1600' is not WIDTHxHEIGHT in pixels"},
        {{"--prices", prices, "--chart", chart, "--size", "1600x-9"}, "is not WIDTHxHEIGHT"},
        {{"--prices", prices, "--chart", chart, "--size", "x900"}, "is not WIDTHxHEIGHT"},
        {{"--prices", prices, "--chart", chart, "--size", "300x900"}, "--size 300x900: the width must be 400 to 8000"},
        {{"--prices", prices, "--chart", chart, "--size", "1600x90000"}, "the height 300 to 8000"},
        {{"--prices", prices, "--chart", chart, "--size", "1600x8001"}, "the height 300 to 8000"},
        {{"--prices", prices, "--size", "1600x900"}, "--size sizes the chart: it needs --chart FILE"},
        {{"--prices", prices, "--log"}, "--log draws the chart's price axis: it needs --chart FILE"},
        {{"--prices", prices, "--chart", chart, "--size", "800x300", "AmbrelFunc", "BrevanePeriod(close)"},
         "--size 800x300 is too low for the 5 panes of this chart: it needs a height of at least"},
        {{"--prices", withZero, "--chart", chart, "--log"}, "--log: the prices of these bars go down to 0,"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"run", "--module", "@ZENOBAR", "--module", "@Brevane", "--module", "@Ambrel"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.push_back("MyMov(close, 1, Simple) - 1000");
        expectBadInput(run(args), c.message, c.message);
        EXPECT_FALSE(std::filesystem::exists(chart)) << c.message;
    }
}

}  // namespace
}  // namespace zpk::test
