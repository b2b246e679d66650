#pragma once

#include <string_view>

namespace orvanta {

// The standard reason phrase of an HTTP status code, or "" for a code
// without one.
std::string_view status_reason(long code);

} // namespace orvanta
