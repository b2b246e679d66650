/*
 * Builds the shell commands that run the server tool on the server and runs them over ssh. It
 * either streams their output until the tool ends or starts the tool in the background with its
 * output going to a log file. String values from a ServerPush are shell-quoted, ports are written
 * as numbers, and absent options are left out.
 */
#include "remote/server_tool.h"

#include "platform/terminal.h"
#include "remote/ssh.h"

namespace orvanta {

namespace {

// Quoting keeps the value one shell word; an absent value adds nothing.
void add(std::string& command, const char* option,
         const std::optional<std::string>& value) {
  if (value)
    command += std::string(" ") + option + " " + shell_quote(*value);
}

// A port is a number and needs no quoting.
void add(std::string& command, const char* option,
         const std::optional<uint16_t>& value) {
  if (value)
    command += std::string(" ") + option + " " + std::to_string(*value);
}

} // namespace

std::string build_server_command(const ServerPush& push) {
  // The project is passed as /tmp/<project>, quoted as one word.
  std::string command = std::string(server_tool_path) + " push --project " +
                        shell_quote("/tmp/" + push.project);
  add(command, "--domain", push.domain);
  add(command, "--container", push.container);
  add(command, "--port", push.port);
  add(command, "--db", push.db);
  add(command, "--db-port", push.db_port);
  add(command, "--db-user", push.db_user);
  add(command, "--db-password", push.db_password);
  add(command, "--db-name", push.db_name);
  return command;
}

std::string detached_server_command(const ServerPush& push) {
  // nohup and the trailing & let the remote shell return at once while the tool keeps running. All
  // of its output goes to the log file that the printed tail command reads.
  return "nohup " + build_server_command(push) + " > " +
         shell_quote("/tmp/orvanta-" + push.project + ".log") + " 2>&1 &";
}

std::string remove_server_command(const std::string& project,
                                  const std::string& domain) {
  // Unlike push, rm gets the bare project name rather than a /tmp path.
  return std::string(server_tool_path) + " rm --project " +
         shell_quote(project) + " --domain " + shell_quote(domain);
}

Result<void> run_server_push(const Config& config, const ServerPush& push,
                             bool detach) {
  if (detach) {
    print(paint("🚀", Color::Blue) +
          " Starting server-side deployment in background...\n");
    print(paint("🔄", Color::Yellow) + " Deployment will continue on " +
          ssh_login(config) + "\n");
    TRY_ASSIGN(ExitStatus status,
               run_ssh_command(config, detached_server_command(push)));
    // Because of the &, this status only shows that the remote shell started the tool, not how the
    // deployment ends.
    if (!status.success())
      return Error::message("Failed to start background deployment");
    print("\n");
    print(paint("✅", Color::Green) +
          " Background deployment started successfully!\n");
    print(paint("💡", Color::Cyan) + " Check logs with: ssh " +
          ssh_login(config) + " 'tail -f /tmp/orvanta-" + push.project +
          ".log'\n");
    return {};
  }

  print(paint("🚀", Color::Blue) + " Starting server-side deployment...\n");
  print(paint("📡", Color::Yellow) + " Streaming output from " +
        ssh_login(config) + ":\n");
  print("\n");
  TRY_ASSIGN(bool succeeded,
             stream_ssh_command(config, build_server_command(push)));
  // stream_ssh_command reports the remote outcome as a bool, and false becomes this error.
  if (!succeeded)
    return Error::message("Server deployment failed");
  print("\n");
  print(paint("✅", Color::Green) +
        " Server deployment completed successfully!\n");
  return {};
}

Result<void> run_server_remove(const Config& config, const std::string& project,
                               const std::string& domain) {
  print(paint("🗑️", Color::Blue) + " Starting server-side removal...\n");
  print(paint("📡", Color::Yellow) + " Streaming output from " +
        ssh_login(config) + ":\n");
  print("\n");
  TRY_ASSIGN(bool succeeded, stream_ssh_command(config, remove_server_command(
                                                            project, domain)));
  if (!succeeded)
    return Error::message("Server removal failed");
  print("\n");
  print(paint("✅", Color::Green) + " Server removal completed successfully!\n");
  return {};
}

} // namespace orvanta
