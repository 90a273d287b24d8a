// The Windows-1252 code page at the edge where plug-in texts meet UTF-8: every byte must come back
// as itself, and the checker's "unassigned" finding must name exactly the bytes the code page lacks.
#include "base/encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using zpk::host::unassignedInWindows1252;
using zpk::host::utf8FromWindows1252;
using zpk::host::windows1252FromUtf8;

TEST(Windows1252, EveryByteComesBackThroughUtf8) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::optional<std::string> back = windows1252FromUtf8(utf8FromWindows1252(one));
        ASSERT_TRUE(back.has_value()) << "byte " << byte;
        EXPECT_EQ(*back, one) << "byte " << byte;
    }
}

TEST(Windows1252, UnassignedAreTheFiveBytesTheCodePageLacks) {
    const unsigned char lacking[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int byte = 0; byte < 256; ++byte) {
        bool expected = false;
        for (unsigned char b : lacking) expected = expected || b == byte;
        EXPECT_EQ(unassignedInWindows1252(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
    }
    // Assigned neighbours: the euro sign, the Latin letters around them, the last of the range.
    EXPECT_EQ(utf8FromWindows1252("\x80\x8E\x9F"), "\xE2\x82\xAC\xC5\xBD\xC5\xB8");
}

}  // namespace
