#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvanta {

// A version's dot-separated components, in order.
using Version = std::vector<uint32_t>;

// Each component is an optional "+" and one or more decimal digits, at most
// 4294967295; leading zeros are fine. Anything else, an empty component
// included, makes the whole text invalid.
std::optional<Version> parse_version(std::string_view text);

// Whether `latest` is a later version than `current`: the first of the first
// three components that differs decides, a missing one counts as 0, and
// components after the third are ignored.
bool is_newer(const Version& latest, const Version& current);

} // namespace orvanta
