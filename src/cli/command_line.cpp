#include "cli/command_line.h"

#include "config/config.h"
#include "platform/utf8.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace orvanta {

namespace {

struct OptionSpec {
  const char* field;
  const char* help;
  bool flag = false;
};

const OptionSpec push_options[] = {
    {"domain", "Domain for web access (optional for non-web containers)"},
    {"path", ""},
    {"project", "Project name (defaults to directory name)"},
    {"container",
     "Container name within the project (defaults to project name)"},
    {"port", "Port for the application (defaults to 8080)"},
    {"db", "Database type to deploy (postgres, mysql, redis) -> the container "
           "name will be {project_name}-{db_type}"},
    {"db_port",
     "Database port (defaults: postgres=5432, mysql=3306, redis=6379)"},
    {"db_user", "Database user (defaults to project name)"},
    {"db_password", "Database password (defaults to project name)"},
    {"db_name", "Database name (defaults to project name)"},
    {"detach", "Run deployment in background (don't wait for completion)",
     true},
};

const OptionSpec rm_options[] = {
    {"project", "Project name to remove"},
    {"domain", "Domain to remove"},
};

const OptionSpec configure_options[] = {
    {"ssh", "Configure only path to the SSH key", true},
};

std::string option_name(std::string_view field) {
  std::string name = "--" + std::string(field);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

std::string value_name(std::string_view field) {
  std::string name = "<";
  for (char c : field)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name + ">";
}

// The declared command line, built anew for each parse.
struct CommandLine {
  CLI::App app{"Deploy applications quickly to your server", "orvanta"};
  CLI::App* push = nullptr;
  CLI::App* rm = nullptr;
  CLI::App* configure = nullptr;
  CLI::App* update = nullptr;
  CLI::App* help = nullptr;
  std::vector<std::string> help_topic;

  CommandLine() {
    app.set_version_flag("-V,--version", "orvanta " + get_version());
    app.set_help_flag("-h,--help", "Print help");
    app.require_subcommand(0, 1);
    app.allow_extras();
    push = add("push", push_options);
    rm = add("rm", rm_options);
    configure = add("configure", configure_options);
    update = add("update", {});
    help = app.add_subcommand(
        "help", "Print this message or the help of the given subcommand(s)");
    help->add_option("subcommand", help_topic)->type_name("[SUBCOMMAND]");
  }

  CLI::App* add(const char* name, std::span<const OptionSpec> options) {
    CLI::App* sub = app.add_subcommand(name, "");
    sub->set_help_flag("-h,--help", "Print help");
    for (const OptionSpec& declared : options) {
      std::string long_name = option_name(declared.field);
      if (declared.flag) {
        sub->add_flag(long_name, declared.help)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        continue;
      }
      CLI::Option* option = sub->add_option(long_name, declared.help);
      option->type_name(value_name(declared.field));
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      if (std::string_view(declared.field) == "path")
        option->option_text(value_name(declared.field) + " [default: .]");
    }
    return sub;
  }

  CLI::App* selected() const {
    for (CLI::App* sub : {push, rm, configure, update, help})
      if (sub->parsed())
        return sub;
    return nullptr;
  }
};

std::string usage_line(const CommandLine& cli, const CLI::App* sub) {
  if (!sub)
    return "Usage: orvanta [OPTIONS] <SUBCOMMAND>";
  std::string name = sub->get_name();
  if (sub == cli.update)
    return "Usage: orvanta update";
  if (sub == cli.help)
    return "Usage: orvanta help [SUBCOMMAND]";
  return "Usage: orvanta " + name + " [OPTIONS]";
}

ParseExit usage_error(const CommandLine& cli, const CLI::App* sub,
                      const std::string& message) {
  return {2, "",
          "error: " + message + "\n\n" + usage_line(cli, sub) +
              "\n\nFor more information, try '--help'.\n"};
}

// The display name of a declared option, as in "--port <PORT>".
std::string display(const CLI::Option* option) {
  std::string name = option->get_name();
  std::string type = option->get_type_name();
  if (option->get_type_size() == 0 || type.empty())
    return name;
  return name + " " + type;
}

std::optional<std::string> take_text(const CLI::App* sub, const char* field) {
  const CLI::Option* option = sub->get_option(option_name(field));
  if (option->count() == 0)
    return std::nullopt;
  return option->results().front();
}

// Reads a port value; the error text is the reason it is not one.
std::variant<uint16_t, std::string> read_port(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+')
    digits.remove_prefix(1);
  if (digits.empty())
    return std::string("cannot parse integer from empty string");
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::string("invalid digit found in string");
  unsigned long long value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535)
      return text + " is not in 0..=65535";
  }
  return static_cast<uint16_t>(value);
}

struct Conversion {
  std::optional<ParseExit> error;
  std::optional<uint16_t> port(const CommandLine& cli, const CLI::App* sub,
                               const char* field) {
    auto text = take_text(sub, field);
    if (!text || error)
      return std::nullopt;
    auto parsed = read_port(*text);
    if (auto* value = std::get_if<uint16_t>(&parsed))
      return *value;
    error = usage_error(cli, sub,
                        "invalid value '" + *text + "' for '" +
                            display(sub->get_option(option_name(field))) +
                            "': " + std::get<std::string>(parsed));
    return std::nullopt;
  }
};

std::variant<LocalCli, ParseExit> to_records(CommandLine& cli) {
  CLI::App* sub = cli.selected();
  if (!sub)
    return usage_error(cli, nullptr,
                       "A subcommand is required but one was not provided.");

  // Every option and flag may be given once.
  for (const CLI::Option* option : sub->get_options()) {
    if (option->count() > 1)
      return usage_error(cli, sub,
                         "the argument '" + display(option) +
                             "' cannot be used multiple times");
  }

  if (sub == cli.help) {
    if (cli.help_topic.size() > 1)
      return usage_error(
          cli, sub, "unexpected argument '" + cli.help_topic[1] + "' found");
    if (cli.help_topic.empty())
      return ParseExit{0, CommandLine().app.help(), ""};
    const std::string& topic = cli.help_topic.front();
    for (CLI::App* candidate : {cli.push, cli.rm, cli.configure, cli.update})
      if (candidate->get_name() == topic)
        return ParseExit{0, candidate->help("orvanta"), ""};
    if (topic == "help")
      return ParseExit{0, cli.help->help("orvanta"), ""};
    return usage_error(cli, nullptr, "unrecognized subcommand '" + topic + "'");
  }

  if (sub == cli.push) {
    Push push;
    Conversion conversion;
    push.domain = take_text(sub, "domain");
    push.path = take_text(sub, "path").value_or(".");
    push.project = take_text(sub, "project");
    push.container = take_text(sub, "container");
    push.port = conversion.port(cli, sub, "port");
    push.db = take_text(sub, "db");
    push.db_port = conversion.port(cli, sub, "db_port");
    push.db_user = take_text(sub, "db_user");
    push.db_password = take_text(sub, "db_password");
    push.db_name = take_text(sub, "db_name");
    push.detach = sub->get_option("--detach")->count() > 0;
    if (conversion.error)
      return *conversion.error;
    return LocalCli{push};
  }
  if (sub == cli.rm)
    return LocalCli{Rm{take_text(sub, "project"), take_text(sub, "domain")}};
  if (sub == cli.configure)
    return LocalCli{Configure{sub->get_option("--ssh")->count() > 0}};
  return LocalCli{Update{}};
}

} // namespace

std::variant<LocalCli, ParseExit>
parse_cli(const std::vector<std::string>& args) {
  CommandLine cli;
  if (args.size() <= 1)
    return ParseExit{2, "", cli.app.help()};

  for (size_t i = 1; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i]))
      return usage_error(cli, nullptr,
                         "invalid UTF-8 was detected in one or more arguments");
  }

  // "--name=value" is "--name" followed by "value", also when the value is
  // empty.
  std::vector<std::string> words;
  CLI::App* sub = nullptr;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos && equals > 2) {
      words.push_back(arg.substr(0, equals));
      words.push_back(arg.substr(equals + 1));
      continue;
    }
    words.push_back(arg);
    if (!sub) {
      for (CLI::App* candidate : {cli.push, cli.rm, cli.configure, cli.update})
        if (arg == candidate->get_name())
          sub = candidate;
      continue;
    }
    // A value given as the next word may not look like an option: the
    // option before it would swallow it.
    const CLI::Option* option = sub->get_option_no_throw(arg);
    bool takes_value =
        option && !option->get_type_name().empty() && arg.rfind("--", 0) == 0;
    if (takes_value && i + 1 < args.size() && args[i + 1].size() > 1 &&
        args[i + 1][0] == '-')
      return usage_error(cli, sub,
                         "a value is required for '" + display(option) +
                             "' but none was supplied");
  }
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    cli.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ParseExit{0, cli.app.help(), ""};
  } catch (const CLI::CallForAllHelp&) {
    return ParseExit{0, cli.app.help(), ""};
  } catch (const CLI::CallForVersion& e) {
    return ParseExit{0, std::string(e.what()) + "\n", ""};
  } catch (const CLI::ArgumentMismatch& e) {
    CLI::App* sub = cli.selected();
    std::string message = e.what();
    // Name the option whose value is missing.
    if (sub) {
      for (const CLI::Option* option : sub->get_options()) {
        if (message.rfind(option->get_name() + ":", 0) == 0)
          message = "a value is required for '" + display(option) +
                    "' but none was supplied";
      }
    }
    return usage_error(cli, sub, message);
  } catch (const CLI::ExtrasError& e) {
    return usage_error(cli, cli.selected(), e.what());
  } catch (const CLI::ParseError& e) {
    return usage_error(cli, cli.selected(), e.what());
  }

  // What the parser could not place: unknown options and positional words.
  std::vector<std::string> rest = cli.app.remaining(true);
  if (!rest.empty()) {
    CLI::App* sub = cli.selected();
    const std::string& word = rest.front();
    if (!sub && word.rfind("-", 0) != 0)
      return usage_error(cli, nullptr,
                         "unrecognized subcommand '" + word + "'");
    return usage_error(cli, sub, "unexpected argument '" + word + "' found");
  }
  return to_records(cli);
}

LocalCli parse_or_exit(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result = parse_cli(args);
  if (auto* cli = std::get_if<LocalCli>(&result))
    return std::move(*cli);
  const ParseExit& exit = std::get<ParseExit>(result);
  std::fputs(exit.out.c_str(), stdout);
  std::fputs(exit.err.c_str(), stderr);
  std::fflush(stdout);
  std::exit(exit.status);
}

} // namespace orvanta
