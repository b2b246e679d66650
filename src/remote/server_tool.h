#pragma once

#include "config/config.h"
#include "platform/error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// The values of a deploy that reach the server tool; absent ones are left out.
struct ServerPush {
  std::string project;
  std::optional<std::string> domain;
  std::optional<std::string> container;
  std::optional<uint16_t> port;
  std::optional<std::string> db;
  std::optional<uint16_t> db_port;
  std::optional<std::string> db_user;
  std::optional<std::string> db_password;
  std::optional<std::string> db_name;
};

// Where the server tool lies on the server.
inline constexpr const char* server_tool_path = "/tmp/orvanta-server";

// The server tool's push command for the remote shell.
std::string build_server_command(const ServerPush& push);

// The push command under nohup, its output in the project's log file, in the
// background.
std::string detached_server_command(const ServerPush& push);

// The server tool's remove command for the remote shell.
std::string remove_server_command(const std::string& project,
                                  const std::string& domain);

// Runs the server tool's push, streamed or detached.
Result<void> run_server_push(const Config& config, const ServerPush& push,
                             bool detach);

// Runs the server tool's removal, streamed.
Result<void> run_server_remove(const Config& config, const std::string& project,
                               const std::string& domain);

} // namespace orvanta
