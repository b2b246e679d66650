/*
 * Turns the process arguments into a LocalCli record, or into a ParseExit that holds the texts to
 * print and the exit status. parse_cli rejects an empty argument list and invalid UTF-8, then
 * hands the words to read_arguments. The version, help and stray words can each end the parse, in
 * that order, before to_records builds a record. to_records runs check_values before filling
 * anything, so the Values accessors can rely on ports already being valid. parse_or_exit prints a
 * ParseExit and ends the process with its status.
 */
#include "cli/command_line.h"

#include "cli/grammar.h"
#include "cli/help.h"
#include "platform/decimal.h"
#include "platform/terminal.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace orvanta {

namespace {

// Reads a port value; the error text is the reason it is not one.
std::variant<uint16_t, std::string> read_port(const std::string& text) {
  // With the bound 65535, "70000" gives TooLarge, which leaves the switch and gets the range
  // message below: "70000 is not in 0..=65535".
  Decimal port = parse_decimal(text, 65535);
  switch (port.status) {
  case DecimalStatus::Ok: return static_cast<uint16_t>(port.value);
  case DecimalStatus::Empty:
    return std::string("cannot parse integer from empty string");
  case DecimalStatus::InvalidDigit:
    return std::string("invalid digit found in string");
  case DecimalStatus::TooLarge: break;
  }
  return text + " is not in 0..=65535";
}

// The given values of the selected subcommand, looked up by field.
class Values {
public:
  explicit Values(const GivenArguments& given) : m_given(given) {}

  std::optional<std::string> text(std::string_view field) const {
    const std::vector<std::string>& values = of(field);
    if (values.empty())
      return std::nullopt;
    return values.front();
  }
  // The value, or the declared default.
  std::string text_or_default(std::string_view field) const {
    // The declared default is dereferenced, so only fields declared with a default may be read
    // this way.
    return text(field).value_or(std::string(*declared(field).default_value));
  }
  // Valid ports only: check_values has seen them.
  std::optional<uint16_t> port(std::string_view field) const {
    auto value = text(field);
    if (!value)
      return std::nullopt;
    // std::get throws unless the uint16_t alternative is held, which check_values guarantees by
    // rejecting every invalid port first.
    return std::get<uint16_t>(read_port(*value));
  }
  // The reader pushes an empty string for each occurrence of a flag, so a present flag means a
  // non-empty vector.
  bool flag(std::string_view field) const { return !of(field).empty(); }

private:
  size_t index(std::string_view field) const {
    std::span<const OptionDecl> options = m_given.command->options;
    for (size_t i = 0; i < options.size(); ++i)
      if (options[i].field == field)
        return i;
    // A misspelled field name in to_records ends the process here rather than reading the wrong
    // slot.
    std::abort(); // a field that the table does not declare
  }
  const OptionDecl& declared(std::string_view field) const {
    return m_given.command->options[index(field)];
  }
  const std::vector<std::string>& of(std::string_view field) const {
    // values runs parallel to command->options; the reader sizes it when it picks the subcommand.
    return m_given.values[index(field)];
  }

  const GivenArguments& m_given;
};

// Each option at most once, then every port in range; the first fault in
// declaration order is the error.
std::optional<ParseExit> check_values(const GivenArguments& given) {
  const CommandDecl& command = *given.command;
  // Repeats are checked for every option before any port, so "--port x --port y" reports the
  // repetition, not the bad value.
  for (size_t i = 0; i < command.options.size(); ++i)
    if (given.values[i].size() > 1)
      return usage_error(&command, "the argument '" +
                                       display_name(command.options[i]) +
                                       "' cannot be used multiple times");
  if (command.positional && given.positionals.size() > 1)
    return usage_error(
        &command, "the argument '" + std::string(command.positional->name) +
                      " " + std::string(command.positional->value_name) +
                      "' cannot be used multiple times");
  for (size_t i = 0; i < command.options.size(); ++i) {
    const OptionDecl& option = command.options[i];
    if (option.kind != ValueKind::Port || given.values[i].empty())
      continue;
    const std::string& value = given.values[i].front();
    auto port = read_port(value);
    // get_if yields the reason only when read_port failed.
    if (auto* reason = std::get_if<std::string>(&port))
      return usage_error(&command, "invalid value '" + value + "' for '" +
                                       display_name(option) + "': " + *reason);
  }
  return std::nullopt;
}

// `help [SUBCOMMAND]`: the page of the subcommand, or the top level's.
ParseExit help_for(const std::vector<std::string>& topics) {
  if (topics.empty())
    return {0, help_page(nullptr), ""};
  if (const CommandDecl* command = find_command(topics.front()))
    return {0, help_page(command), ""};
  // An unknown topic is reported like an unknown subcommand, with the top-level usage.
  return usage_error(nullptr,
                     "unrecognized subcommand '" + topics.front() + "'");
}

std::variant<LocalCli, ParseExit> to_records(const GivenArguments& given) {
  if (!given.command)
    return usage_error(nullptr,
                       "A subcommand is required but one was not provided.");
  if (auto error = check_values(given))
    return *error;
  std::string_view name = given.command->name;
  if (name == "help")
    return help_for(given.positionals);

  Values values(given);
  if (name == "push") {
    Push push;
    push.domain = values.text("domain");
    push.path = values.text_or_default("path");
    push.project = values.text("project");
    push.container = values.text("container");
    push.port = values.port("port");
    push.db = values.text("db");
    push.db_port = values.port("db_port");
    push.db_user = values.text("db_user");
    push.db_password = values.text("db_password");
    push.db_name = values.text("db_name");
    push.detach = values.flag("detach");
    return LocalCli{push};
  }
  if (name == "rm")
    return LocalCli{Rm{values.text("project"), values.text("domain")}};
  if (name == "configure")
    return LocalCli{Configure{values.flag("ssh")}};
  // Any name not matched above becomes Update, so a new subcommand needs its own branch.
  return LocalCli{Update{}};
}

} // namespace

std::variant<LocalCli, ParseExit>
parse_cli(const std::vector<std::string>& args) {
  // Only the program path was given: the top-level help goes to standard error with status 2.
  if (args.size() <= 1)
    return ParseExit{2, "", help_page(nullptr)};
  // args[0] is skipped, so the program path is neither checked for UTF-8 nor parsed.
  std::span<const std::string> words(args.begin() + 1, args.end());
  for (const std::string& word : words)
    if (!is_valid_utf8(word))
      return usage_error(nullptr,
                         "invalid UTF-8 was detected in one or more arguments");

  auto read = read_arguments(words);
  if (auto* exit = std::get_if<ParseExit>(&read))
    return *exit;
  const GivenArguments& given = std::get<GivenArguments>(read);
  // The version wins over help, and both over words that fit nowhere.
  if (given.version)
    return ParseExit{0, version_line(), ""};
  if (given.help)
    return ParseExit{0, help_page(given.command), ""};
  // Only the first stray word is reported; top-level ones come before the subcommand's because the
  // reader joins them in that order.
  if (!given.unexpected.empty()) {
    const std::string& word = given.unexpected.front();
    // Before any subcommand, "pusj" gives "unrecognized subcommand 'pusj'", while "--x" gives
    // "unexpected argument '--x' found".
    if (!given.command && !word.starts_with('-'))
      return usage_error(nullptr, "unrecognized subcommand '" + word + "'");
    return usage_error(given.command,
                       "unexpected argument '" + word + "' found");
  }
  return to_records(given);
}

LocalCli parse_or_exit(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result = parse_cli(args);
  if (auto* cli = std::get_if<LocalCli>(&result))
    return std::move(*cli);
  const ParseExit& exit = std::get<ParseExit>(result);
  print(exit.out);
  print_error(exit.err);
  // std::exit does not return, so no record is needed on this path.
  std::exit(exit.status);
}

} // namespace orvanta
