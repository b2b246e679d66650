/*
 * Holds the fixed tables of subcommands and their options, and looks entries up in them by name.
 * Every option spelling is derived from the declaration's field: underscores become dashes and
 * "--" goes in front. That keeps find_option, option_name and display_name in step with each
 * other. Lookups scan linearly and return the first match. The pointers and spans they hand out
 * point into arrays with static storage, so they stay valid for the whole run.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <cctype>

namespace orvanta {

namespace {

// Declaration order matters: GivenArguments::values is indexed in this order and the help page
// lists options in it. "path" has no help text; its row shows only "--path <PATH> [default: .]".
const OptionDecl push_options[] = {
    {"domain", ValueKind::Text,
     "Domain for web access (optional for non-web containers)"},
    {"path", ValueKind::Text, "", "."},
    {"project", ValueKind::Text, "Project name (defaults to directory name)"},
    {"container", ValueKind::Text,
     "Container name within the project (defaults to project name)"},
    {"port", ValueKind::Port, "Port for the application (defaults to 8080)"},
    {"db", ValueKind::Text,
     "Database type to deploy (postgres, mysql, redis) -> the container name "
     "will be {project_name}-{db_type}"},
    {"db_port", ValueKind::Port,
     "Database port (defaults: postgres=5432, mysql=3306, redis=6379)"},
    {"db_user", ValueKind::Text, "Database user (defaults to project name)"},
    {"db_password", ValueKind::Text,
     "Database password (defaults to project name)"},
    {"db_name", ValueKind::Text, "Database name (defaults to project name)"},
    {"detach", ValueKind::Flag,
     "Run deployment in background (don't wait for completion)"},
};

const OptionDecl rm_options[] = {
    {"project", ValueKind::Text, "Project name to remove"},
    {"domain", ValueKind::Text, "Domain to remove"},
};

const OptionDecl configure_options[] = {
    {"ssh", ValueKind::Flag, "Configure only path to the SSH key"},
};

// Only help takes a positional. update declares no options, so its usage-error line carries no
// "[OPTIONS]".
const CommandDecl all_commands[] = {
    {"push", "", push_options},
    {"rm", "", rm_options},
    {"configure", "", configure_options},
    {"update", "", {}},
    {"help",
     "Print this message or the help of the given subcommand(s)",
     {},
     PositionalDecl{"subcommand", "[SUBCOMMAND]"}},
};

} // namespace

std::span<const CommandDecl> commands() {
  return all_commands;
}

const CommandDecl* find_command(std::string_view name) {
  for (const CommandDecl& command : all_commands)
    if (command.name == name)
      return &command;
  return nullptr;
}

std::optional<size_t> find_option(const CommandDecl& command,
                                  std::string_view name) {
  // The comparison drops the two leading dashes of the derived name. So "db-port" finds the field
  // db_port, while "db_port" itself finds nothing.
  for (size_t i = 0; i < command.options.size(); ++i)
    if (option_name(command.options[i]).substr(2) == name)
      return i;
  return std::nullopt;
}

std::string option_name(const OptionDecl& option) {
  std::string name = "--" + std::string(option.field);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

std::string display_name(const OptionDecl& option) {
  if (option.kind == ValueKind::Flag)
    return option_name(option);
  // The placeholder upper-cases the raw field and keeps its underscores, so "db_port" gives
  // "--db-port <DB_PORT>". The cast to unsigned char keeps std::toupper defined for bytes above
  // 127.
  std::string value = "<";
  for (char c : option.field)
    value += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return option_name(option) + " " + value + ">";
}

} // namespace orvanta
