// What the reference pages need from their conversion to HTML: the table of functions whose
// cells link to the entries' headings, code and fenced command lines kept as written, the
// pictures, and a plug-in's reference file unable to put markup or script of its own into the page.
#include "output/markdown_html.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zpk::host {
namespace {

struct Case {
    const char *what;
    std::string markdown;
    std::string html;  // found within the body
};

TEST(MarkdownHtml, EachFormThePagesUseBecomesItsElement) {
    const Case cases[] = {
        {"a table of functions, each cell's link pointing to an entry's heading",
         "| Function | Description |\n|---|---|\n| [`MyMov`](#mymov) | Moving average |\n\n## MyMov\n",
         "<table>\n<thead>\n<tr>\n<th>Function</th>\n<th>Description</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
         "<td><a href=\"#mymov\"><code>MyMov</code></a></td>\n<td>Moving average</td>\n</tr>\n</tbody>\n</table>\n"
         "<h2 id=\"mymov\">MyMov</h2>\n"},
        {"a heading of several names, code in it, gets the anchor the links use",
         "## SignalTre, `SignalTre2`\n", "<h2 id=\"signaltre-signaltre2\">SignalTre, <code>SignalTre2</code></h2>\n"},
        {"repeated headings get numbered anchors", "### Formula\n### Formula\n### Formula\n",
         "<h3 id=\"formula\">Formula</h3>\n<h3 id=\"formula-1\">Formula</h3>\n<h3 id=\"formula-2\">Formula</h3>\n"},
        {"a fenced command line, taken as it stands", "```sh\nzpkhost run 'a<b' # not a heading\n```\n",
         "<pre><code class=\"language-sh\">zpkhost run 'a&lt;b' # not a heading\n</code></pre>\n"},
        {"code, markup characters and a picture within text", "`x<1` and a < b & c ![MyMov's example](MyMov.svg)\n",
         "<p><code>x&lt;1</code> and a &lt; b &amp; c <img src=\"MyMov.svg\" alt=\"MyMov's example\" /></p>\n"},
        {"lists, an item continued on an indented line", "- one\n  more\n- two\n\n1. first\n",
         "<ul>\n<li>one\nmore</li>\n<li>two</li>\n</ul>\n<ol>\n<li>first</li>\n</ol>\n"},
    };
    for (const Case &c : cases) {
        const std::string html = htmlOfMarkdown(c.markdown);
        EXPECT_NE(html.find(c.html), std::string::npos) << c.what << "\n" << html;
    }
}

TEST(MarkdownHtml, AReferenceFileCannotPutMarkupOrScriptIntoThePage) {
    const std::string html = htmlOfMarkdown(
        "<script>alert(1)</script>\n\nText <img src=x onerror=alert(1)> and [a link](javascript:alert(1)).\n\n"
        "## <b>Bold</b> heading\n");
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("onerror"), std::string::npos) << html;
    EXPECT_EQ(html.find("javascript:"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h2 id=\"bold-heading\">"), std::string::npos) << html;
}

TEST(MarkdownHtml, APageIsADocumentWithItsTitleEscaped) {
    const std::string page = htmlPage("A & B", "# A & B\n");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>A &amp; B</title>", 0), 0u)
        << page;
    EXPECT_NE(page.find("<body>\n<h1 id=\"a--b\">A &amp; B</h1>\n</body>\n</html>\n"), std::string::npos) << page;
}

}  // namespace
}  // namespace zpk::host
