#pragma once

#include <string>
#include <string_view>

namespace orvanta {

bool is_valid_utf8(std::string_view text);

// `bytes` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` without Unicode white space at either end. `text` is valid UTF-8.
std::string_view trim_unicode(std::string_view text);

} // namespace orvanta
