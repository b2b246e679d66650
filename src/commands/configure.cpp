/*
 * Runs the interactive set-up of the server login in one of two ways. The full flow asks for the
 * IP, the user and the SSH key and saves a new configuration. The key-only flow re-selects the key
 * for a configuration that already exists. Both flows get the key from detect_and_select_ssh_key,
 * store it as text and finish through save(). Any failed prompt, load or save returns at once
 * through TRY.
 */
#include "commands/configure.h"

#include "config/config.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/utf8.h"
#include "remote/ssh_key.h"

#include <string_view>

namespace orvanta {

namespace {

void print_value(std::string_view label, std::string_view value) {
  print_line(std::string(label) + paint(value, Color::BrightCyan));
}

Result<std::string> ask_line(std::string_view question) {
  return ask(std::string(question) + "\n");
}

// Shows an existing configuration and asks whether to replace it; false
// means keep it.
Result<bool> may_overwrite() {
  // The values shown come from load(), so ORVANTA_* environment overrides are included. A load
  // error, such as a missing ip or user, ends the whole set-up.
  TRY_ASSIGN(Config current, load());
  print_line("Config file already exists.");
  print_line("Current config:");
  print_value("IP: ", current.ip);
  print_value("User: ", current.user);
  print_value("SSH key path: ", current.ssh_key_path.value_or("None"));
  print_value("Version: ", get_version());
  TRY_ASSIGN(std::string answer,
             ask_line("Do you want to overwrite it? (y/n)"));
  // Any answer other than exactly "n" counts as yes, the empty answer included.
  return answer != "n";
}

Result<std::string> ask_user() {
  // A failed read is returned as is, and so is any user other than exactly "root". Only root leads
  // to the follow-up questions.
  auto user = ask_line("Please enter your server's username:");
  if (!user || *user != "root")
    return user;
  print_line("I see you are using root. I recommend you create a new user and "
             "use that instead.");
  TRY_ASSIGN(std::string other,
             ask_line("Do you want to use a different user instead? (y/n)"));
  // Anything but exactly "y" keeps root as the user.
  if (other != "y")
    return user;
  return ask_line("Please enter the new user's username:");
}

std::optional<std::string>
key_path_text(const std::optional<std::string>& key) {
  // No key stays absent, so the saved ssh_key_path is null.
  if (!key)
    return std::nullopt;
  return utf8_lossy(*key);
}

Result<void> welcome_flow() {
  print_line("Welcome to Orvanta! 🚀");
  print_line("Let's get you set up...");
  print_line("");

  // The overwrite question comes only when the config path can be worked out and the file exists.
  // If the path lookup fails, the question is skipped here, and save() meets the same failure
  // later.
  if (auto path = config_path(); path && path_exists(*path)) {
    TRY_ASSIGN(bool overwrite, may_overwrite());
    if (!overwrite) {
      print_line("Config file already exists. Exiting...");
      return {};
    }
  }

  print_line("Before we begin you will need access to a linux server with a "
             "SSH key.");
  print_line("No server yet? Any hosting provider that offers a Linux server "
             "with SSH access will do; to create a key and install it on the "
             "server, see the ssh-keygen(1) and ssh-copy-id(1) manual pages.");
  print_line("");

  TRY_ASSIGN(std::string ip,
             ask_line("Please enter your server's IP address:"));
  TRY_ASSIGN(std::string user, ask_user());
  TRY_ASSIGN(auto key, detect_and_select_ssh_key(user, ip));
  TRY(save(Config{ip, user, key_path_text(key)}));

  print_line("");
  print_line(paint("Configuration saved successfully!", Color::BrightGreen));
  print_value("IP: ", ip);
  print_value("User: ", user);
  // The path is looked up again after save(), which has already created its directory.
  TRY_ASSIGN(std::string path, config_path());
  print_line("Config file: " + paint(path, Color::BrightYellow));
  return {};
}

Result<void> ssh_key_flow() {
  print_line("Configuring SSH key path...");
  Config config;
  // A failed load leaves the empty Config in place. The check below then reports a missing
  // configuration instead of the load error.
  if (auto loaded = load())
    config = std::move(loaded).value();
  if (config.ip.empty() || config.user.empty())
    return Error::message("No server configuration found. Please run 'orvanta "
                          "configure' first to set up server connection.");

  TRY_ASSIGN(auto key, detect_and_select_ssh_key(config.user, config.ip));
  config.ssh_key_path = key_path_text(key);
  TRY(save(config));

  print_line(
      paint("SSH configuration updated successfully!", Color::BrightGreen));
  print_value("SSH key path: ",
              config.ssh_key_path.value_or("None (using SSH agent)"));
  return {};
}

} // namespace

Result<void> configure(bool ssh) {
  return ssh ? ssh_key_flow() : welcome_flow();
}

} // namespace orvanta
