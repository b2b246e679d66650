// The user configuration reader on any text. Every refusal is the JSON
// reader's error with its position; whatever is accepted is a JSON object
// that nlohmann/json reads to the same values, and what `save` would write
// for it reads back to the same configuration.

#include "config/config.h"
#include "fuzz_check.h"

#include <nlohmann/json.hpp>

namespace {

using orvanta::Config;
using orvanta::Error;

void check_refusal(const Error& error) {
  FUZZ_CHECK(error.kind() == Error::Kind::Library);
  FUZZ_CHECK(error.text().find(" at line ") != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = orvanta::fuzzing::as_text(data, size);
  auto config = orvanta::parse_config(text);
  if (!config) {
    check_refusal(config.error());
    return 0;
  }

  auto json = nlohmann::json::parse(text, nullptr, false);
  FUZZ_CHECK(!json.is_discarded() && json.is_object());
  FUZZ_CHECK(json.at("ip") == config->ip);
  FUZZ_CHECK(json.at("user") == config->user);
  auto key = json.find("ssh_key_path");
  if (key == json.end() || key->is_null())
    FUZZ_CHECK(!config->ssh_key_path);
  else
    FUZZ_CHECK(config->ssh_key_path && *key == *config->ssh_key_path);

  auto again = orvanta::parse_config(orvanta::format_config(*config));
  FUZZ_CHECK(again && *again == *config);
  return 0;
}
