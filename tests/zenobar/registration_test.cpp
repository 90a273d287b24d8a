// What ZENOBAR's registration holds beyond its table's rows, called through the loaded module: the
// bytes of its Signal descriptions, its plain texts over longer ones, and its load notification.
// The answers row by row are tests/queries' (every library against its table file).
#include "zenobar_fixture.hpp"

namespace zpk::test {
namespace {

class ZenobarQueryTest : public ZenobarTest {
protected:
    ZPKNthFunctionFunction nthFunction = entryPoint<ZPKNthFunctionFunction>(plugin, "ZPKNthFunction");
    ZPKNthCustomStringFunction nthCustomString =
        entryPoint<ZPKNthCustomStringFunction>(plugin, "ZPKNthCustomString");
};

// A text written the plain way into a field that held the pattern: characters, one NUL, the rest kept.
template <std::size_t N>
void writePlain(char (&field)[N], const std::string &text) {
    std::memcpy(field, text.c_str(), text.size() + 1);
}

// The Signal descriptions, byte by byte: "ZENOBAR", the registered sign as the single Windows-1252
// byte 0xAE, then ASCII.
TEST_F(ZenobarQueryTest, SignalDescriptionsCarryTheSignAsOneByteAndOtherwiseAscii) {
    int32 signals = 0;
    FunctionInfoRec rec;
    for (int32 index = 0; fillPattern(rec), nthFunction(index, &rec) == StatusSuccess; ++index) {
        if (std::strncmp(rec.name, "Signal", 6) != 0) continue;
        ++signals;
        const std::string text = rec.description;
        EXPECT_EQ(text.rfind("ZENOBAR", 0), 0u) << text;
        ASSERT_GT(text.size(), 8u);
        EXPECT_EQ(static_cast<unsigned char>(text[7]), 0xAE) << text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i != 7) {
                EXPECT_LT(static_cast<unsigned char>(text[i]), 0x80) << text << " byte " << i;
            }
        }
    }
    EXPECT_GT(signals, 0);
}

TEST_F(ZenobarQueryTest, AShortTextOverALongerOneKeepsTheOldTail) {
    CustomStringRec rec;
    fillPattern(rec);
    writePlain(rec.text, "Exponential");
    ASSERT_EQ(nthCustomString(0, 2, 1, &rec), StatusSuccess);
    EXPECT_STREQ(rec.text, "S");
    EXPECT_EQ(0, std::memcmp(rec.text, "S\0ponential\0", 12));
    EXPECT_EQ(rec.id, 0);
}

using DllMainFunction = int32(ZPK_CALL *)(void *module, int32 reason, void *reserved);

TEST_F(ZenobarTest, DllMainAcceptsLoadAndUnloadOnly) {
    auto dllMain = entryPoint<DllMainFunction>(plugin, "DLLMAIN");
    ASSERT_NE(dllMain, nullptr);
    // Reasons: 0 unload, 1 load, 2 and 3 a thread starting or ending.
    const std::pair<int32, int32> cases[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {-1, 0}};
    for (const auto &[reason, answer] : cases) {
        EXPECT_EQ(dllMain(nullptr, reason, nullptr), answer) << "reason " << reason;
    }
}

}  // namespace
}  // namespace zpk::test
