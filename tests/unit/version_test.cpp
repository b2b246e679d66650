#include "self_update/version.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct ParseCase {
  const char* text;
  std::optional<Version> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseVersion : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersion, ReadsComponentsOrRejectsTheWhole) {
  EXPECT_EQ(parse_version(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseVersion,
    testing::Values(
        ParseCase{"0.6.3", Version{0, 6, 3}}, ParseCase{"1", Version{1}},
        ParseCase{"0.6.3.9", Version{0, 6, 3, 9}},
        ParseCase{"+0.06.3", Version{0, 6, 3}},
        ParseCase{"007.+0.4294967295", Version{7, 0, 4294967295u}},
        ParseCase{"0.6.4294967296", std::nullopt},
        ParseCase{"99999999999999999999", std::nullopt},
        ParseCase{"", std::nullopt}, ParseCase{"0..3", std::nullopt},
        ParseCase{".6.3", std::nullopt}, ParseCase{"0.6.", std::nullopt},
        ParseCase{"-1.0.0", std::nullopt}, ParseCase{"0.-6.3", std::nullopt},
        ParseCase{"+", std::nullopt}, ParseCase{"++1", std::nullopt},
        ParseCase{"0.6.3-beta", std::nullopt},
        ParseCase{"0.6.3 ", std::nullopt}, ParseCase{"v0.6.3", std::nullopt},
        ParseCase{"<html>", std::nullopt}));

struct NewerCase {
  Version latest;
  Version current;
  bool newer;
};

void PrintTo(const Version& v, std::ostream* os) {
  for (size_t i = 0; i < v.size(); ++i)
    *os << (i ? "." : "") << v[i];
}

void PrintTo(const NewerCase& c, std::ostream* os) {
  PrintTo(c.latest, os);
  *os << " vs ";
  PrintTo(c.current, os);
}

class IsNewer : public testing::TestWithParam<NewerCase> {};

TEST_P(IsNewer, FirstDifferingOfThreeComponentsDecides) {
  EXPECT_EQ(is_newer(GetParam().latest, GetParam().current), GetParam().newer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsNewer,
    testing::Values(
        NewerCase{{0, 6, 4}, {0, 6, 3}, true},
        NewerCase{{0, 7, 0}, {0, 6, 3}, true},
        NewerCase{{0, 7}, {0, 6, 3}, true}, NewerCase{{1}, {0, 6, 3}, true},
        NewerCase{{0, 6, 3}, {0, 6, 3}, false},
        NewerCase{{0, 6, 3, 9}, {0, 6, 3}, false},
        NewerCase{{0, 6}, {0, 6, 3}, false}, NewerCase{{0}, {0, 6, 3}, false},
        NewerCase{{0, 6, 3}, {0, 6}, true}, NewerCase{{0, 6, 0}, {0, 6}, false},
        // Later components never outweigh an earlier, smaller one.
        NewerCase{{0, 5, 9}, {0, 6, 3}, false},
        NewerCase{{0, 6, 2}, {0, 6, 3}, false},
        NewerCase{{1, 1, 5}, {1, 2, 0}, false},
        NewerCase{{0, 9, 9}, {1, 0, 0}, false},
        NewerCase{{2, 0, 0}, {1, 9, 9}, true},
        NewerCase{{4294967295u, 0, 0}, {4294967294u, 9, 9}, true}));

} // namespace
} // namespace orvanta
