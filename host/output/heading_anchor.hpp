// The anchor a Markdown heading gets where the page is shown (GitHub's rule), which the reference
// page's links point to and the HTML page gives each heading.
#ifndef ZPK_HOST_HEADING_ANCHOR_HPP
#define ZPK_HOST_HEADING_ANCHOR_HPP

#include <string>

namespace zpk::host {

// Lower case, punctuation but '-' and '_' dropped, spaces as '-'. A heading repeated on a page
// gets "-1", "-2", ... after its anchor; that count is the page's.
std::string headingAnchor(const std::string &heading);

}  // namespace zpk::host

#endif
