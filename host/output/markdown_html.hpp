// The Markdown of the reference pages as HTML, for a reader without a Markdown viewer (the release
// archive's pages, opened from the folder of the DLLs). It takes the forms those pages use:
// headings (#, ##, ###, each with the anchor its Markdown host gives it), paragraphs, lists (- and
// 1.), pipe tables, fenced blocks, images on a line of their own, HTML comments, and within text
// `code`, [links](target) and ![images](file).
#ifndef ZPK_HOST_MARKDOWN_HTML_HPP
#define ZPK_HOST_MARKDOWN_HTML_HPP

#include <string>

namespace zpk::host {

// The anchor a heading gets: lower case, punctuation but '-' and '_' dropped, spaces as '-'.
std::string headingAnchor(const std::string &heading);

// The body of the page that `markdown` writes.
std::string htmlOfMarkdown(const std::string &markdown);

// A whole HTML document titled `title` around htmlOfMarkdown(markdown), with its own style sheet.
std::string htmlPage(const std::string &title, const std::string &markdown);

}  // namespace zpk::host

#endif
