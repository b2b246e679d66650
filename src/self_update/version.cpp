#include "self_update/version.h"

#include <cstddef>

namespace orvanta {

namespace {

std::optional<uint32_t> parse_component(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX)
      return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

} // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  for (;;) {
    size_t dot = text.find('.');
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
  for (size_t i = 0; i < 3; ++i) {
    uint32_t a = i < latest.size() ? latest[i] : 0;
    uint32_t b = i < current.size() ? current[i] : 0;
    if (a != b)
      return a > b;
  }
  return false;
}

} // namespace orvanta
