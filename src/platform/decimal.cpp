/*
 * Parses an unsigned decimal up to a ceiling given by the caller; all digits are checked before
 * any value is computed.
 */
#include "platform/decimal.h"

#include <algorithm>

namespace orvanta {

Decimal parse_decimal(std::string_view text, uint64_t max) {
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty())
    return {DecimalStatus::Empty};
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return {DecimalStatus::InvalidDigit};
  uint64_t value = 0;
  for (char c : text) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests value*10+digit <= max without overflowing: with max 255 and value 25, 25 <= 25 passes,
    // but digit 6 > 255-250 gives TooLarge.
    if (value > max / 10 || digit > max - value * 10)
      return {DecimalStatus::TooLarge};
    value = value * 10 + digit;
  }
  return {DecimalStatus::Ok, value};
}

} // namespace orvanta
