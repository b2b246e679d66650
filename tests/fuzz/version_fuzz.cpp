// The version parser and the comparison on any text, read as three lines
// (three versions). A version that parses holds only digits, dots and "+",
// and its canonical form (no "+", no leading zeros) parses to the same
// components. The comparison is a strict order on the first three
// components: never newer than itself, never both ways, transitive, and two
// versions are unordered exactly when those components are equal.

#include "fuzz_check.h"
#include "self_update/version.h"

#include <array>
#include <string>

namespace {

using orvanta::Version;

void check_parse(std::string_view text, const Version& version) {
  FUZZ_CHECK(text.find_first_not_of("0123456789.+") == std::string::npos);
  std::string canonical;
  for (uint32_t component : version)
    canonical += (canonical.empty() ? "" : ".") + std::to_string(component);
  auto again = orvanta::parse_version(canonical);
  FUZZ_CHECK(again && *again == version);
}

std::array<uint32_t, 3> first_three(const Version& version) {
  std::array<uint32_t, 3> components{};
  for (size_t i = 0; i < 3 && i < version.size(); ++i)
    components[i] = version[i];
  return components;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = orvanta::fuzzing::as_text(data, size);
  std::array<Version, 3> versions;
  for (Version& version : versions) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    auto parsed = orvanta::parse_version(line);
    if (!parsed)
      return 0;
    check_parse(line, *parsed);
    FUZZ_CHECK(!parsed->empty());
    version = std::move(*parsed);
  }

  const Version& a = versions[0];
  const Version& b = versions[1];
  const Version& c = versions[2];
  FUZZ_CHECK(!orvanta::is_newer(a, a));
  FUZZ_CHECK(!(orvanta::is_newer(a, b) && orvanta::is_newer(b, a)));
  FUZZ_CHECK((first_three(a) == first_three(b)) ==
             (!orvanta::is_newer(a, b) && !orvanta::is_newer(b, a)));
  if (orvanta::is_newer(a, b) && orvanta::is_newer(b, c))
    FUZZ_CHECK(orvanta::is_newer(a, c));
  return 0;
}
