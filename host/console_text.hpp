// zpkhost's text on a Windows console. zpkhost writes UTF-8; a console left on its default code
// page would read those bytes in the OEM code page and show most letters beyond ASCII wrong. While
// a ConsoleText lives, std::cout and std::cerr that are consoles write UTF-16 to them instead; files
// and pipes still get UTF-8 bytes, and elsewhere nothing changes.
#ifndef ZPK_HOST_CONSOLE_TEXT_HPP
#define ZPK_HOST_CONSOLE_TEXT_HPP

#include <memory>
#include <streambuf>

namespace zpk::host {

class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText &) = delete;
    ConsoleText &operator=(const ConsoleText &) = delete;

private:
    std::unique_ptr<std::streambuf> out_, err_;
    std::streambuf *savedOut_ = nullptr;
    std::streambuf *savedErr_ = nullptr;
};

}  // namespace zpk::host

#endif
