// Text written into XML documents: the SVG chart and the checker's JUnit report.
#ifndef ZPK_HOST_XML_TEXT_HPP
#define ZPK_HOST_XML_TEXT_HPP

#include <string>
#include <string_view>

namespace zpk::host {

// `text` with the characters XML gives a meaning (& < > " ') written as entities.
std::string xmlEscaped(std::string_view text);

}  // namespace zpk::host

#endif
