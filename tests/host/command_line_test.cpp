// The quoting of one word of a Windows command line, by which the checker starts its children and
// the tests start zpkhost: a word that comes back changed is a wrong module path or a wrong
// argument in the child. The expected texts follow the way a Windows program cuts its command line:
// 2n backslashes before a quote give n backslashes and end or begin a quoted part; 2n+1 give n and
// a literal quote; backslashes anywhere else are themselves.
#include "base/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

using zpk::host::check::quotedCommandWord;

struct QuotingCase {
    const char *what;
    const char *word;
    const char *quoted;
};

const QuotingCase kCases[] = {
    {"empty word: still one word", "", R"("")"},
    {"plain word", "close", R"("close")"},
    {"spaces stay inside the quotes", "C:/Program Files/My Plug-in.dll", R"("C:/Program Files/My Plug-in.dll")"},
    {"quote inside", R"(say "hi")", R"("say \"hi\"")"},
    {"backslashes before a letter stay single", R"(C:\data\prices.csv)", R"("C:\data\prices.csv")"},
    {"UNC path: leading backslashes stay single", R"(\\server\share\x.dll)", R"("\\server\share\x.dll")"},
    {"trailing backslash doubled before the closing quote", R"(C:\data\)", R"("C:\data\\")"},
    {"two trailing backslashes", R"(dir\\)", R"("dir\\\\")"},
    {"one backslash before a quote", R"(a\"b)", R"("a\\\"b")"},
    {"two backslashes before a quote", R"(a\\"b)", R"("a\\\\\"b")"},
    {"only a quote", R"(")", R"("\"")"},
    {"UTF-8 bytes pass through", "Pr\xC3\xA9sentation", "\"Pr\xC3\xA9sentation\""},
};

std::wstring widened(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(CommandLine, QuotesEachWordAsAWindowsProgramCutsIt) {
    for (const QuotingCase &c : kCases) {
        EXPECT_EQ(quotedCommandWord(std::string(c.word)), c.quoted) << c.what;
    }
}

TEST(CommandLine, WideWordsAreQuotedTheSameWay) {
    for (const QuotingCase &c : kCases) {
        const std::string word = c.word;
        if (word.find('\xC3') != std::string::npos) continue;  // widened byte by byte: ASCII only
        EXPECT_EQ(quotedCommandWord(widened(word)), widened(c.quoted)) << c.what;
    }
}

#if defined(_WIN32)
// The system's own cutting of a command line gives every word back as it was.
TEST(CommandLine, WindowsCutsTheLineBackIntoTheSameWords) {
    std::wstring line = quotedCommandWord(std::wstring(L"program.exe"));
    std::vector<std::wstring> words;
    for (const QuotingCase &c : kCases) {
        const std::string word = c.word;
        if (word.find('\xC3') != std::string::npos) continue;
        words.push_back(widened(word));
        line += L" " + quotedCommandWord(words.back());
    }
    int count = 0;
    LPWSTR *cut = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(count, static_cast<int>(words.size()) + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_TRUE(words[i] == cut[i + 1]) << "word " << i;
    }
    LocalFree(cut);
}
#endif

}  // namespace
