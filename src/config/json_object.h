#pragma once

#include "platform/error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// A strict reader for the small flat JSON objects of the configuration files.
// Every key of interest is declared with its type; other keys are skipped
// whatever they hold. A key given twice, a value of the wrong type, a string
// value holding U+0000, a missing required key, trailing text or invalid JSON
// are errors of the "Json" library kind whose text names the line and column.
enum class JsonField {
  RequiredString, // a string
  String,         // a string or null
  Port,           // an integer 0..65535 or null
};

struct JsonKey {
  std::string_view name;
  JsonField type;
};

struct JsonValue {
  std::optional<std::string> text; // String and RequiredString keys
  std::optional<uint16_t> port;    // Port keys
};

// The values in the order of `keys`; absent and null values are empty.
Result<std::vector<JsonValue>> read_json_object(std::string_view text,
                                                std::span<const JsonKey> keys,
                                                std::string_view type_name);

// `text` as a JSON string, escaping only what JSON requires.
std::string json_string(std::string_view text);

} // namespace orvanta
