/*
 * Drives parse_decimal(text, max) through a table: each case gives the expected DecimalStatus and,
 * for Ok only, the value. The cases fix the rules: one optional leading '+', leading zeros
 * allowed, max inclusive, overflow past uint64_t reported as TooLarge, no digits as Empty, and any
 * other character as InvalidDigit.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace orvanta {
namespace {

struct DecimalCase {
  std::string text;
  uint64_t max;
  DecimalStatus status;
  uint64_t value = 0;
};

// Lets gtest name a failing case by its text and limit instead of dumping the struct's bytes.
void PrintTo(const DecimalCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" max " << c.max;
}

class DecimalReading : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalReading, GivesTheValueOrWhyNot) {
  const DecimalCase& c = GetParam();
  Decimal read = parse_decimal(c.text, c.max);
  EXPECT_EQ(read.status, c.status);
  if (c.status == DecimalStatus::Ok) {
    EXPECT_EQ(read.value, c.value);
  }
}

constexpr uint64_t k_u64_max = std::numeric_limits<uint64_t>::max();

// 18446744073709551616 is one past the uint64_t maximum, so it must come back TooLarge rather than
// wrap; "9" with max 0 shows that even a single digit is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalReading,
    ::testing::Values(
        DecimalCase{"0", 10, DecimalStatus::Ok, 0},
        DecimalCase{"+7", 10, DecimalStatus::Ok, 7},
        DecimalCase{"007", 10, DecimalStatus::Ok, 7},
        DecimalCase{"10", 10, DecimalStatus::Ok, 10},
        DecimalCase{"11", 10, DecimalStatus::TooLarge},
        // a single digit above a small limit
        DecimalCase{"3", 2, DecimalStatus::TooLarge},
        DecimalCase{"9", 0, DecimalStatus::TooLarge},
        DecimalCase{"65535", 65535, DecimalStatus::Ok, 65535},
        DecimalCase{"65536", 65535, DecimalStatus::TooLarge},
        DecimalCase{"18446744073709551615", k_u64_max, DecimalStatus::Ok,
                    k_u64_max},
        DecimalCase{"18446744073709551616", k_u64_max, DecimalStatus::TooLarge},
        DecimalCase{"", 10, DecimalStatus::Empty},
        DecimalCase{"+", 10, DecimalStatus::Empty},
        DecimalCase{"++1", 10, DecimalStatus::InvalidDigit},
        DecimalCase{"-1", 10, DecimalStatus::InvalidDigit},
        DecimalCase{" 1", 10, DecimalStatus::InvalidDigit},
        // a stray character wins over the size of the digits before it
        DecimalCase{"99999999999999999999x", 10, DecimalStatus::InvalidDigit}));

} // namespace
} // namespace orvanta
