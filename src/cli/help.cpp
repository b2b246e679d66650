#include "cli/help.h"

#include "config/config.h"

namespace orvanta {

namespace {

// Names take the first 30 columns of a row; a longer one puts its text on the
// next line, indented to that column.
constexpr size_t text_column = 30;

std::string row(std::string_view name, std::string_view text) {
  std::string line = "  " + std::string(name);
  if (line.size() < text_column)
    line.append(text_column - line.size(), ' ');
  else if (!text.empty())
    line += "\n" + std::string(text_column, ' ');
  return line + std::string(text) + "\n";
}

std::string option_rows(const CommandDecl& command) {
  std::string rows = row("-h,--help", "Print help");
  for (const OptionDecl& option : command.options) {
    std::string name = display_name(option);
    if (option.default_value)
      name += " [default: " + std::string(*option.default_value) + "]";
    rows += row(name, option.help);
  }
  return rows;
}

std::string top_level_page() {
  std::string page =
      std::string(program_about) + "\n" +
      "Usage: " + std::string(program_name) +
      " [OPTIONS] [SUBCOMMAND]\n\nOptions:\n" +
      row("-V,--version", "Display program version information and exit") +
      row("-h,--help", "Print help") + "\nSubcommands:\n";
  for (const CommandDecl& command : commands())
    page += row(command.name, command.about);
  return page + "\n";
}

} // namespace

std::string help_page(const CommandDecl* command) {
  if (!command)
    return top_level_page();
  std::string page;
  if (!command->about.empty())
    page += std::string(command->about) + "\n";
  page += "Usage: " + std::string(program_name) + " " +
          std::string(command->name) + " [OPTIONS]";
  if (command->positional)
    page += " [" + std::string(command->positional->name) + "...]";
  page += "\n";
  if (command->positional)
    page += "\nPositionals:\n" +
            row(std::string(command->positional->name) + " " +
                    std::string(command->positional->value_name) + " ...",
                "");
  return page + "\nOptions:\n" + option_rows(*command) + "\n";
}

std::string version_line() {
  return std::string(program_name) + " " + get_version() + "\n";
}

ParseExit usage_error(const CommandDecl* command, std::string_view message) {
  // The usage line of an error is shorter than a help page's: it names
  // [OPTIONS] only where there are options besides --help.
  std::string usage = "Usage: " + std::string(program_name);
  if (!command) {
    usage += " [OPTIONS] <SUBCOMMAND>";
  } else {
    // Appended piece by piece: g++ 12 at -O3 takes `" " + std::string(...)`
    // here for an overlapping copy (-Wrestrict), which fails the package
    // build.
    usage += ' ';
    usage += command->name;
    if (!command->options.empty())
      usage += " [OPTIONS]";
    if (command->positional) {
      usage += ' ';
      usage += command->positional->value_name;
    }
  }
  return {2, "",
          "error: " + std::string(message) + "\n\n" + usage +
              "\n\nFor more information, try '--help'.\n"};
}

} // namespace orvanta
