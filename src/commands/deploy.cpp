#include "commands/deploy.h"

#include "commands/project_name.h"
#include "config/config.h"
#include "platform/terminal.h"
#include "remote/known_hosts.h"
#include "remote/provision.h"
#include "remote/server_tool.h"
#include "remote/ssh.h"
#include "remote/upload.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace orvanta {

namespace {

const char* const missing_configuration =
    "No configuration found or missing environment variables (ORVANTA_IP, "
    "ORVANTA_USER). Run 'orvanta configure' first or set environment "
    "variables.";

// The project file, or the empty one when it is missing or unreadable: it is
// optional.
LocalConfig project_file() {
  auto local = LocalConfig::load();
  return local ? *local : LocalConfig{};
}

template <typename T>
std::optional<T> either(const std::optional<T>& command_line,
                        const std::optional<T>& file) {
  return command_line ? command_line : file;
}

Result<std::string> canonical_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved))
    return Error::last_os();
  return std::string(resolved);
}

} // namespace

Result<void> push(const Push& options) {
  auto config = load_merged();
  if (!config)
    return Error::message(missing_configuration);
  TRY(check_login(*config));
  LocalConfig local = project_file();

  ServerPush server;
  server.domain = either(options.domain, local.domain);
  auto project = either(options.project, local.project);
  server.container = either(options.container, local.container);
  server.port = either(options.port, local.container_port);
  server.db = options.db;
  server.db_port = options.db_port;
  server.db_user = options.db_user;
  server.db_password = options.db_password;
  server.db_name = options.db_name;

  auto project_dir = canonical_path(options.path);
  if (!project_dir)
    return std::move(project_dir).error();
  server.project = project ? *project : project_name_from_path(options.path);
  // The name becomes a file name here and on the server: it must not lead
  // elsewhere, and the empty name would make the remote directory /tmp itself.
  if (server.project.empty() || server.project.find('/') != std::string::npos ||
      server.project == "." || server.project == "..")
    return Error::message(
        "Invalid project name \"" + server.project +
        "\": it must not contain \"/\" or be \".\" or \"..\"");

  std::string name = paint(server.project, Color::BrightCyan);
  if (server.domain)
    std::printf("Deploying to %s domain: %s\n", name.c_str(),
                paint(*server.domain, Color::BrightCyan).c_str());
  else
    std::printf("Deploying container %s (no domain)\n", name.c_str());

  TRY(add_to_known_hosts(config->ip));
  TRY(upload_project_archive(*project_dir, server.project, *config));
  TRY(upload_server_binary(*config));
  return run_server_push(*config, server, options.detach);
}

Result<void> remove(const Rm& options) {
  auto config = load_merged();
  if (!config)
    return Error::message(missing_configuration);
  TRY(check_login(*config));
  LocalConfig local = project_file();

  auto project = either(options.project, local.project);
  auto domain = either(options.domain, local.domain);
  if (!project || !domain)
    return Error::message(
        "Project name is empty. Please provide a project name.");

  std::printf("Removing deployment for project: %s\n",
              paint(*project, Color::BrightCyan).c_str());
  TRY(add_to_known_hosts(config->ip));
  TRY(upload_server_binary(*config));
  return run_server_remove(*config, *project, *domain);
}

} // namespace orvanta
