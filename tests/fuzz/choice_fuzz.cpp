// The key-choice answer parser on any answer and any number of keys (the
// input's last eight bytes). An answer names key n exactly when it is an
// optional "+" and decimal digits whose value n is 1 to the number of keys,
// however many leading zeros or digits it has.

#include "fuzz_check.h"
#include "remote/ssh_key.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace {

// `digits` without its leading zeros ("" for zero).
std::string_view significant(std::string_view digits) {
  size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view()
                                         : digits.substr(first);
}

// Whether the decimal `digits` is 1 to `count`.
bool names_a_key(std::string_view digits, size_t count) {
  std::string_view value = significant(digits);
  std::string limit = std::to_string(count);
  if (value.empty() || value.size() > limit.size())
    return false;
  return value.size() < limit.size() || value <= limit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  size_t count = input.ConsumeIntegral<size_t>();
  std::string answer = input.ConsumeRemainingBytesAsString();

  auto choice = orvanta::parse_choice(answer, count);

  std::string_view digits = answer;
  if (digits.starts_with('+'))
    digits.remove_prefix(1);
  bool well_formed =
      !digits.empty() &&
      digits.find_first_not_of("0123456789") == std::string_view::npos;
  FUZZ_CHECK(choice.has_value() == (well_formed && names_a_key(digits, count)));
  if (choice)
    FUZZ_CHECK(std::to_string(*choice) == significant(digits));
  return 0;
}
