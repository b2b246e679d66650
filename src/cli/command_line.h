#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanta {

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

struct Rm {
  std::optional<std::string> project;
  std::optional<std::string> domain;

  bool operator==(const Rm&) const = default;
};

struct Configure {
  bool ssh = false;

  bool operator==(const Configure&) const = default;
};

struct Update {
  bool operator==(const Update&) const = default;
};

using LocalCommands = std::variant<Push, Rm, Configure, Update>;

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

// Parses the process arguments (args[0] is the program's path).
std::variant<LocalCli, ParseExit>
parse_cli(const std::vector<std::string>& args);

// Parses, or prints the page or error and ends the process.
LocalCli parse_or_exit(int argc, char** argv);

} // namespace orvanta
