#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace orvanta {

bool is_valid_utf8(std::string_view text);

// The error for text that must be UTF-8 and is not.
Error invalid_utf8();

// `bytes` as text, or invalid_utf8() when they are not valid UTF-8.
Result<std::string> utf8_text(std::string bytes);

// The length in bytes of the control character that `text` starts with: 1
// for C0 and DEL, 2 for the C1 controls U+0080..U+009F; 0 for anything else.
size_t control_character_length(std::string_view text);

// `bytes` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` without Unicode white space at either end. `text` is valid UTF-8.
std::string_view trim_unicode(std::string_view text);

} // namespace orvanta
