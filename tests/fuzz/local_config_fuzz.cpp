// The project file reader on any text. Every refusal is the JSON reader's
// error with its position; whatever is accepted is a JSON object that
// nlohmann/json reads to the same values.

#include "config/config.h"
#include "fuzz_check.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The value under `key` as the project file means it: absent when the key
// is missing or null.
template <typename T>
void check_field(const Json& json, const char* key,
                 const std::optional<T>& value) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) {
    FUZZ_CHECK(!value);
    return;
  }
  FUZZ_CHECK(value);
  if constexpr (std::is_same_v<T, std::string>)
    FUZZ_CHECK(found->is_string() && *found == *value);
  else
    FUZZ_CHECK(found->is_number_unsigned() &&
               found->template get<uint64_t>() == *value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = orvanta::fuzzing::as_text(data, size);
  auto local = orvanta::parse_local_config(text);
  if (!local) {
    FUZZ_CHECK(local.error().kind() == orvanta::Error::Kind::Library);
    FUZZ_CHECK(local.error().text().find(" at line ") != std::string::npos);
    return 0;
  }

  Json json = Json::parse(text, nullptr, false);
  FUZZ_CHECK(!json.is_discarded() && json.is_object());
  check_field(json, "domain", local->domain);
  check_field(json, "ip", local->ip);
  check_field(json, "user", local->user);
  check_field(json, "ssh_key_path", local->ssh_key_path);
  check_field(json, "project", local->project);
  check_field(json, "container", local->container);
  check_field(json, "container_port", local->container_port);
  return 0;
}
