#pragma once

#include <cstdint>
#include <string_view>

namespace orvanta {

// How reading a decimal number ended.
enum class DecimalStatus { Ok, Empty, InvalidDigit, TooLarge };

struct Decimal {
  DecimalStatus status = DecimalStatus::Empty;
  uint64_t value = 0; // set when status is Ok
};

// Reads an optional "+" followed by one or more ASCII digits (leading zeros
// are fine) whose value is at most `max`. Any other character anywhere is
// InvalidDigit, also when the digits before it are already too large.
Decimal parse_decimal(std::string_view text, uint64_t max);

} // namespace orvanta
