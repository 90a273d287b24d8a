// The reference pages' Markdown as HTML, tested directly: each form the pages use, and the text
// that must not pass as markup.
#include "output/markdown_html.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zpk::host {
namespace {

struct Case {
    const char *what;
    std::string markdown;
    std::string html;
};

TEST(MarkdownHtml, EachFormOfTheReferencePagesBecomesItsElement) {
    const Case cases[] = {
        {"paragraph lines joined, markup characters escaped", "a < b & c\nthen \"d\"\n",
         "<p>a &lt; b &amp; c then &quot;d&quot;</p>\n"},
        {"code, a link and an image within text", "`x<1` and [`MyMov`](#mymov) ![chart](MyMov.svg)\n",
         "<p><code>x&lt;1</code> and <a href=\"#mymov\"><code>MyMov</code></a> <img src=\"MyMov.svg\" alt=\"chart\"></p>\n"},
        {"a list item continued on an indented line", "- one\n  more\n- two\n",
         "<ul>\n<li>one more</li>\n<li>two</li>\n</ul>\n"},
        {"a numbered list", "1. first\n2. second\n", "<ol>\n<li>first</li>\n<li>second</li>\n</ol>\n"},
        {"a table, its separator row dropped, a bar inside code kept in its cell",
         "| Call | First bar |\n|---|---|\n| `a|b` | 7 |\n",
         "<table>\n<tr><th>Call</th><th>First bar</th></tr>\n<tr><td><code>a|b</code></td><td>7</td></tr>\n</table>\n"},
        {"a fenced block, taken as it stands", "```sh\nzpkhost run 'a<b' # not a heading\n```\n",
         "<pre><code class=\"language-sh\">zpkhost run &apos;a&lt;b&apos; # not a heading</code></pre>\n"},
        {"repeated headings get numbered anchors", "## SignalTre, SignalTre2\n### Formula\n### Formula\n",
         "<h2 id=\"signaltre-signaltre2\">SignalTre, SignalTre2</h2>\n<h3 id=\"formula\">Formula</h3>\n"
         "<h3 id=\"formula-1\">Formula</h3>\n"},
        {"a paragraph ends where a list starts", "Text:\n- item\n", "<p>Text:</p>\n<ul>\n<li>item</li>\n</ul>\n"},
        {"a comment passes", "<!-- made by a script -->\n", "<!-- made by a script -->\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(htmlOfMarkdown(c.markdown), c.html) << c.what;
}

TEST(MarkdownHtml, APageIsADocumentWithItsTitleEscaped) {
    const std::string page = htmlPage("A & B", "# A & B\n");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>A &amp; B</title>", 0), 0u)
        << page;
    EXPECT_NE(page.find("<body>\n<h1 id=\"a--b\">A &amp; B</h1>\n</body>\n</html>\n"), std::string::npos) << page;
}

}  // namespace
}  // namespace zpk::host
