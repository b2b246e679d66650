#include "platform/terminal.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>
#include <map>

namespace orvanta {
namespace {

struct ColorCase {
  std::map<std::string, std::string> env;
  bool terminal;
  bool on;
};

void PrintTo(const ColorCase& c, std::ostream* os) {
  for (const auto& [name, value] : c.env)
    *os << name << '=' << value << ' ';
  *os << (c.terminal ? "terminal" : "pipe");
}

class ColorDecision : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorDecision, FollowsTheVariables) {
  const ColorCase& c = GetParam();
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto found = c.env.find(name);
    if (found == c.env.end())
      return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(decide_color(lookup, c.terminal), c.on);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColorDecision,
    ::testing::Values(
        ColorCase{{}, true, true}, ColorCase{{}, false, false},
        ColorCase{{{"CLICOLOR_FORCE", "1"}}, false, true},
        ColorCase{{{"CLICOLOR_FORCE", ""}}, false, true},
        ColorCase{{{"CLICOLOR_FORCE", "0"}}, true, true},
        ColorCase{{{"CLICOLOR_FORCE", "0"}}, false, false},
        ColorCase{{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false, true},
        ColorCase{{{"NO_COLOR", ""}}, true, false},
        ColorCase{{{"NO_COLOR", "1"}, {"CLICOLOR", "1"}}, true, false},
        ColorCase{{{"CLICOLOR", "0"}}, true, false},
        ColorCase{{{"CLICOLOR", "1"}}, false, false},
        ColorCase{{{"CLICOLOR", ""}}, true, true}));

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode(" \t\u00a0\u3000 y \u2028\r\n"), "y");
  EXPECT_EQ(trim_unicode("\u200b"),
            "\u200b"); // zero width space is no white space
  EXPECT_EQ(trim_unicode(""), "");
  EXPECT_EQ(trim_unicode(" a b "), "a b");
}

TEST(Utf8, ValidatesAndReplaces) {
  EXPECT_TRUE(is_valid_utf8("héllo ✓ 🚀"));
  for (const char* bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xc0\xaf", "a\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  EXPECT_EQ(utf8_lossy("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(utf8_lossy("\xe2\x9c"), "\uFFFD");
  EXPECT_EQ(utf8_lossy("\xe2\x9c"
                       "a"),
            "\uFFFD"
            "a");
}

} // namespace
} // namespace orvanta
