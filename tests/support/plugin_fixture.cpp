#include "plugin_fixture.hpp"

#include <cstdlib>
#include <stdexcept>

namespace zpk::test {

std::string modulePath(const std::string &name) {
    std::string dir = ZPK_MODULE_DIR;
    if (const char *overridden = std::getenv("ZPK_MODULE_DIR")) {
        dir = overridden;
    }
    return dir + "/" + name + ZPK_MODULE_SUFFIX;
}

host::Plugin loadPlugin(const std::string &name) {
    std::string error;
    auto plugin = host::Plugin::load(modulePath(name), error);
    if (!plugin) {
        throw std::runtime_error(error);
    }
    return std::move(*plugin);
}

}  // namespace zpk::test
