#pragma once

// Configuration: the user configuration ~/.orvanta/config.json with its
// environment overrides, and the project file orvanta.json.

#include "platform/error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// The user configuration: which server to deploy to and how to log in.
struct Config {
  std::string ip;
  std::string user;
  std::optional<std::string> ssh_key_path;

  bool operator==(const Config&) const = default;
};

// The optional project file "orvanta.json" of the working directory.
struct LocalConfig {
  std::optional<std::string> domain;
  std::optional<std::string> ip;
  std::optional<std::string> user;
  std::optional<std::string> ssh_key_path;
  std::optional<std::string> project;
  std::optional<std::string> container;
  std::optional<uint16_t> container_port;

  bool operator==(const LocalConfig&) const = default;

  // Reads orvanta.json from the current working directory; no file gives the
  // empty LocalConfig.
  static Result<LocalConfig> load();
};

// <home>/.orvanta/config.json, after creating <home>/.orvanta (mode 0700)
// when it is missing.
Result<std::string> config_path();

// The file (an absent file counts as empty), then ORVANTA_IP, ORVANTA_USER and
// ORVANTA_SSH_KEY_PATH; fails when ip or user is empty.
Result<Config> load();

// load(), then the connection values of the project file, which is skipped
// silently when it cannot be read.
Result<Config> load_merged();

// Writes the file in its fixed layout.
Result<void> save(const Config& config);

std::string get_version();

// The release service: the local development address when ORVANTA_DEV is
// exactly "1", else the production address.
std::string get_base_url();

// The parsing and formatting behind load and save.
Result<Config> parse_config(std::string_view text);
Result<LocalConfig> parse_local_config(std::string_view text);
std::string format_config(const Config& config);

} // namespace orvanta
