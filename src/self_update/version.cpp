/*
 * Turns dotted version text into numeric components and orders two versions. Each piece between
 * dots must be accepted by parse_decimal with a limit of UINT32_MAX. is_newer compares only the
 * first three components.
 */
#include "self_update/version.h"

#include "platform/decimal.h"

#include <cstddef>

namespace orvanta {

namespace {

// Any status but Ok, such as empty or too-large text, rejects the component; the limit makes the
// cast lossless.
std::optional<uint32_t> parse_component(std::string_view text) {
  Decimal component = parse_decimal(text, UINT32_MAX);
  if (component.status != DecimalStatus::Ok)
    return std::nullopt;
  return static_cast<uint32_t>(component.value);
}

} // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  for (;;) {
    size_t dot = text.find('.');
    // With no dot, substr takes the rest of the text; "1.2." fails on its empty last component.
    auto component = parse_component(text.substr(0, dot));
    if (!component)
      return std::nullopt;
    version.push_back(*component);
    if (dot == std::string_view::npos)
      return version;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer(const Version& latest, const Version& current) {
  // Example: "1.2" against "1.2.0" pads to equal and gives false; "1.10" against "1.9" gives true
  // because 10 > 9.
  for (size_t i = 0; i < 3; ++i) {
    uint32_t a = i < latest.size() ? latest[i] : 0;
    uint32_t b = i < current.size() ? current[i] : 0;
    if (a != b)
      return a > b;
  }
  return false;
}

} // namespace orvanta
