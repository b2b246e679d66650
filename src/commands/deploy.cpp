#include "commands/deploy.h"

#include "commands/packing.h"
#include "commands/project_name.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "remote/known_hosts.h"
#include "remote/provision.h"
#include "remote/server_tool.h"
#include "remote/ssh.h"
#include "remote/upload.h"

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

// The merged configuration, checked before anything runs with it.
Result<Config> load_checked() {
  auto config = load_merged();
  if (!config)
    return Error::message(missing_configuration);
  TRY(check_login(*config));
  return config;
}

} // namespace

Result<void> push(const Push& options) {
  TRY_ASSIGN(Config config, load_checked());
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

  TRY_ASSIGN(std::string project_dir, canonical_path(options.path));
  server.project = project ? *project : project_name_from_path(options.path);
  TRY(check_project_name(server.project));

  std::string name = paint(server.project, Color::BrightCyan);
  if (server.domain)
    print_line("Deploying to " + name +
               " domain: " + paint(*server.domain, Color::BrightCyan));
  else
    print_line("Deploying container " + name + " (no domain)");

  // The project is packed while the server is reached. Its progress and its
  // errors wait for the steps before the upload, which print and fail first,
  // as if packing came after them; when one fails, the packing stops and
  // its archive goes.
  PackingInBackground packing(project_dir, server.project);
  TRY(add_to_known_hosts(config.ip));
  TRY(make_upload_dir(server.project, config));
  TRY_ASSIGN(auto archive, packing.finish());
  TRY(upload_project_archive(std::move(archive), server.project, config));
  TRY(upload_server_binary(config));
  return run_server_push(config, server, options.detach);
}

Result<void> remove(const Rm& options) {
  TRY_ASSIGN(Config config, load_checked());
  LocalConfig local = project_file();

  auto project = either(options.project, local.project);
  auto domain = either(options.domain, local.domain);
  if (!project || !domain)
    return Error::message(
        "Project name is empty. Please provide a project name.");

  print_line("Removing deployment for project: " +
             paint(*project, Color::BrightCyan));
  TRY(add_to_known_hosts(config.ip));
  TRY(upload_server_binary(config));
  return run_server_remove(config, *project, *domain);
}

} // namespace orvanta
