#pragma once

// The command line: the records that parsing yields, and the parse.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanta {

// The records of the command line: one per subcommand, with a field per
// option (absent or false when the option is not given). The options, their
// texts and the grammar are declared in cli_table.h and cli_grammar.h.

// `push`: deploy the project directory `path` to the server.
struct Push {
  std::optional<std::string> domain;
  std::string path = ".";
  std::optional<std::string> project;
  std::optional<std::string> container;
  std::optional<uint16_t> port;
  std::optional<std::string> db;
  std::optional<uint16_t> db_port;
  std::optional<std::string> db_user;
  std::optional<std::string> db_password;
  std::optional<std::string> db_name;
  bool detach = false;

  bool operator==(const Push&) const = default;
};

// `rm`: remove a project's deployment from the server.
struct Rm {
  std::optional<std::string> project;
  std::optional<std::string> domain;

  bool operator==(const Rm&) const = default;
};

// `configure`: set up the user configuration, or only its key with `ssh`.
struct Configure {
  bool ssh = false;

  bool operator==(const Configure&) const = default;
};

// `update`: replace the running executable by the current release.
struct Update {
  bool operator==(const Update&) const = default;
};

using LocalCommands = std::variant<Push, Rm, Configure, Update>;

// The parsed command line.
struct LocalCli {
  LocalCommands command;
};

// What parsing ends with when the arguments ask for help or the version, or
// are not valid: the text for each stream and the exit status.
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Parses the process arguments (args[0] is the program's path). No arguments
// at all give the top-level help page on standard error with status 2; help
// and the version give their text on standard output with status 0; invalid
// arguments give a usage error on standard error with status 2.
std::variant<LocalCli, ParseExit>
parse_cli(const std::vector<std::string>& args);

// Parses, or prints the page or error and ends the process.
LocalCli parse_or_exit(int argc, char** argv);

} // namespace orvanta
