#pragma once

// The grammar of the command line: which words are options, values,
// subcommands or unexpected, read left to right against the declarations in
// cli_table.h. The values are not judged here (see types.cpp).
//
// - Before the subcommand only -h/--help and -V/--version are options.
// - "--name=value" is "--name" followed by "value", also when the value is
//   empty; such a value is always taken as the option's value.
// - A value given as the next argument may not look like an option (two or
//   more characters beginning with "-"): the option's value is missing then,
//   as it is at the end of the arguments. A missing value ends the reading.
// - A group of short flags ("-hx") is its first flag followed by "-x".
// - "--" ends a subcommand's words; the rest is read as on the top level
//   (where a second subcommand is an unexpected word). On the top level, "--"
//   is unexpected and makes every later word a plain word. In `help`, a "--"
//   before the first topic is unexpected and makes every later word a topic.
// - "++" ends a subcommand's words like "--".
// - Other unknown options and free words are kept as unexpected; they are
//   reported only after help and the version have had their say.

#include "cli/command_line.h"
#include "cli/option_table.h"

#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvanta {

struct GivenArguments {
  // The subcommand, when one was named.
  const CommandDecl* command = nullptr;
  // Per option of `command`, in declaration order: one entry per occurrence,
  // the value (the empty text for a flag).
  std::vector<std::vector<std::string>> values;
  // The free words that `command` takes (the topics of `help`).
  std::vector<std::string> positionals;
  bool help = false;
  bool version = false;
  // Words that fit nowhere: those of the top level first, then those of the
  // subcommand, each in the order given.
  std::vector<std::string> unexpected;
};

// Reads the arguments that follow the program's path. A missing value is the
// one error found here; it comes ready to print.
std::variant<GivenArguments, ParseExit>
read_arguments(std::span<const std::string> args);

} // namespace orvanta
