/*
 * Reads, merges and writes the tool's configuration from three sources: a global JSON file under
 * the home directory, ORVANTA_* environment variables and an optional orvanta.json in the working
 * directory. load() reads the global file, lets the environment override it, then requires both ip
 * and user. load_merged() lays the local file over that result. So the local file wins over the
 * environment, and the environment wins over the global file.
 */
#include "config/config.h"

#include "build_settings.h"
#include "config/json_object.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/utf8.h"

#include <array>
#include <climits>
#include <unistd.h>

namespace orvanta {

namespace {

Result<std::string> read_text(const std::string& path) {
  TRY_ASSIGN(std::string content, read_file(path));
  return utf8_text(std::move(content));
}

void apply_env(Config& config) {
  if (auto ip = env_var("ORVANTA_IP"))
    config.ip = *ip;
  if (auto user = env_var("ORVANTA_USER"))
    config.user = *user;
  if (auto key = env_var("ORVANTA_SSH_KEY_PATH"))
    config.ssh_key_path = *key;
}

} // namespace

Result<Config> parse_config(std::string_view text) {
  static constexpr std::array<JsonKey, 3> keys{{
      {"ip", JsonField::RequiredString},
      {"user", JsonField::RequiredString},
      {"ssh_key_path", JsonField::String},
  }};
  TRY_ASSIGN(auto v, read_json_object(text, keys, "Config"));
  // v[i] matches keys[i]. The first two entries are dereferenced because those keys are declared
  // RequiredString.
  return Config{*v[0].text, *v[1].text, v[2].text};
}

Result<LocalConfig> parse_local_config(std::string_view text) {
  static constexpr std::array<JsonKey, 7> keys{{
      {"domain", JsonField::String},
      {"ip", JsonField::String},
      {"user", JsonField::String},
      {"ssh_key_path", JsonField::String},
      {"project", JsonField::String},
      {"container", JsonField::String},
      {"container_port", JsonField::Port},
  }};
  TRY_ASSIGN(auto v, read_json_object(text, keys, "LocalConfig"));
  // The braced values must follow LocalConfig's field order. Only container_port is read as a
  // port; every other field is text.
  return LocalConfig{v[0].text, v[1].text, v[2].text, v[3].text,
                     v[4].text, v[5].text, v[6].port};
}

std::string format_config(const Config& config) {
  return "{\n  \"ip\": " + json_string(config.ip) +
         ",\n  \"user\": " + json_string(config.user) +
         ",\n  \"ssh_key_path\": " +
         (config.ssh_key_path ? json_string(*config.ssh_key_path) : "null") +
         "\n}";
}

Result<LocalConfig> LocalConfig::load() {
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd))
    return Error::last_os();
  std::string path = std::string(cwd) + "/orvanta.json";
  // A missing project file is not an error; it yields a default LocalConfig.
  if (!path_exists(path))
    return LocalConfig{};
  TRY_ASSIGN(std::string text, read_text(path));
  return parse_local_config(text);
}

Result<std::string> config_path() {
  TRY_ASSIGN(std::string home, home_dir());
  std::string dir = home + "/.orvanta";
  // Private: it holds the login and the key path.
  TRY(create_dirs(dir, 0700));
  return dir + "/config.json";
}

Result<Config> load() {
  TRY_ASSIGN(std::string path, config_path());
  Config config;
  // Without a global file the config starts empty and can be filled wholly from the environment.
  if (path_exists(path)) {
    TRY_ASSIGN(std::string text, read_text(path));
    TRY_ASSIGN(config, parse_config(text));
  }
  apply_env(config);
  // This check runs after the environment is applied, so ORVANTA_IP and ORVANTA_USER alone are
  // enough, with no file at all.
  if (config.ip.empty() || config.user.empty())
    return Error::message("Missing required configuration: ORVANTA_IP and "
                          "ORVANTA_USER must be set");
  return config;
}

Result<Config> load_merged() {
  auto config = load();
  if (!config)
    return config;
  auto local = LocalConfig::load();
  // A local file that cannot be read or parsed is ignored, and the global result is kept instead
  // of failing.
  if (!local)
    return config;
  if (local->ip)
    config->ip = *local->ip;
  if (local->user)
    config->user = *local->user;
  if (local->ssh_key_path)
    config->ssh_key_path = *local->ssh_key_path;
  return config;
}

Result<void> save(const Config& config) {
  TRY_ASSIGN(std::string path, config_path());
  // The text written is format_config's output, where an absent ssh_key_path appears as null.
  return replace_file(path, format_config(config));
}

std::string get_version() {
  return ORVANTA_VERSION;
}

std::string get_base_url() {
  // Only the exact value "1" switches to the local server; any other value keeps the release URL.
  if (auto dev = env_var("ORVANTA_DEV"); dev && *dev == "1")
    return "http://localhost:3000";
  return ORVANTA_RELEASE_URL;
}

} // namespace orvanta
