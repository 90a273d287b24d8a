// The Markdown of the reference pages as HTML, for a reader without a Markdown viewer (the release
// archive's pages, opened from the folder of the DLLs). cmark-gfm reads the Markdown as GitHub
// does, pipe tables included; each heading gets the anchor GitHub gives it, which the pages' own
// links (the table of functions) point to. Only builds with cmark-gfm have this file (the cross
// builds have not: their zpkhost writes no HTML).
#ifndef ZPK_HOST_MARKDOWN_HTML_HPP
#define ZPK_HOST_MARKDOWN_HTML_HPP

#include <string>

namespace zpk::host {

// The body of the page that `markdown` writes. Raw HTML in the Markdown is not passed on (a
// comment of the note "raw HTML omitted" stands in its place), nor are links and images to
// javascript:, vbscript:, file: or data: (but image) addresses: a plug-in's reference file is text
// its author wrote, and the page is opened in a browser.
std::string htmlOfMarkdown(const std::string &markdown);

// A whole HTML document titled `title` around htmlOfMarkdown(markdown), with its own style sheet.
std::string htmlPage(const std::string &title, const std::string &markdown);

}  // namespace zpk::host

#endif
