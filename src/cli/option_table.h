#pragma once

// The declared command line: the subcommands of `orvanta` and their options,
// with the texts of the help pages. The grammar, the help pages and the usage
// errors all read these tables; the records they fill are in types.h.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::string_view program_name = "orvanta";
inline constexpr std::string_view program_about =
    "Deploy applications quickly to your server";

enum class ValueKind {
  Flag, // takes no value
  Text, // any text, also the empty one
  Port, // a decimal number in 0..=65535, an optional "+" before it
};

struct OptionDecl {
  // The record's field; "db_port" is given as "--db-port <DB_PORT>".
  std::string_view field;
  ValueKind kind;
  std::string_view help;
  // The value taken when the option is not given, shown as "[default: .]".
  std::optional<std::string_view> default_value = std::nullopt;
};

// Free words after the subcommand; only the built-in `help` takes them.
struct PositionalDecl {
  std::string_view name;
  std::string_view value_name;
};

// A subcommand. Each one also has the built-in -h/--help.
struct CommandDecl {
  std::string_view name;
  std::string_view about;
  std::span<const OptionDecl> options;
  std::optional<PositionalDecl> positional = std::nullopt;
};

// push, rm, configure, update and the built-in help, in the order of the
// top-level help page.
std::span<const CommandDecl> commands();

const CommandDecl* find_command(std::string_view name);

// The index in `command.options` of the option `name` ("db-port", without
// the dashes).
std::optional<size_t> find_option(const CommandDecl& command,
                                  std::string_view name);

// "--db-port"
std::string option_name(const OptionDecl& option);
// "--db-port <DB_PORT>", or "--detach" for a flag.
std::string display_name(const OptionDecl& option);

} // namespace orvanta
