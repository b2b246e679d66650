/*
 * Exercises parse_cli on argument lists with the program name put in front. An accepted list must
 * produce the expected command record, compared whole with operator==. A rejected list must
 * produce a ParseExit with status 2, nothing on stdout, and on stderr an "error: " line, the usage
 * and a hint. The table-driven suites cover values that only look like options, repeated flags and
 * the bounds of the port options. The last test checks the help pages, the version output and a
 * run with no arguments.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// args is taken by value so the program name can be put in front without touching the caller's
// list.
std::variant<LocalCli, ParseExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "orvanta");
  return parse_cli(args);
}

LocalCommands accepted(const std::vector<std::string>& args) {
  auto result = parse(args);
  if (auto* exit = std::get_if<ParseExit>(&result)) {
    ADD_FAILURE() << "rejected: " << exit->err;
    // A rejection both records a failure and returns Update, so a caller's std::get of another
    // alternative throws bad_variant_access and ends that test.
    return Update{};
  }
  return std::get<LocalCli>(result).command;
}

TEST(CommandLine, Accepts) {
  EXPECT_EQ(std::get<Push>(accepted({"push"})), Push{});

  // This mixes both spellings ("--domain=a.b" and separate words), an empty value after
  // "--project", an empty value after "--db-name=", a value with a blank in it, and port 0.
  Push full =
      std::get<Push>(accepted({"push",         "--path",    "/srv/app",
                               "--port",       "3000",      "--detach",
                               "--domain=a.b", "--project", "",
                               "--container",  "c",         "--db",
                               "mongodb",      "--db-port", "0",
                               "--db-user",    "u",         "--db-password",
                               "p w",          "--db-name="}));
  // In the = form, a value that looks like a flag is taken as it is. A lone "-" after an option is
  // also a value.
  EXPECT_EQ(
      std::get<Push>(accepted({"push", "--project=--detach", "--db", "-"}))
          .project,
      "--detach");
  Push expected;
  expected.path = "/srv/app";
  expected.port = 3000;
  expected.detach = true;
  expected.domain = "a.b";
  expected.project = "";
  expected.container = "c";
  expected.db = "mongodb";
  expected.db_port = 0;
  expected.db_user = "u";
  expected.db_password = "p w";
  expected.db_name = "";
  EXPECT_EQ(full, expected);

  EXPECT_EQ(std::get<Push>(accepted({"push", "--port", "65535"})).port, 65535);
  EXPECT_EQ(std::get<Rm>(accepted({"rm"})), Rm{});
  // Rm lists the project before the domain, the reverse of the argument order here.
  EXPECT_EQ(std::get<Rm>(accepted({"rm", "--domain", "d", "--project", "p"})),
            (Rm{"p", "d"}));
  EXPECT_EQ(std::get<Configure>(accepted({"configure"})), Configure{false});
  EXPECT_EQ(std::get<Configure>(accepted({"configure", "--ssh"})),
            Configure{true});
  EXPECT_TRUE(std::holds_alternative<Update>(accepted({"update"})));
}

// Values that look odd but are values, and the ends of a subcommand's words.
struct Acceptance {
  std::vector<std::string> args;
  LocalCommands command;
};

void PrintTo(const Acceptance& a, std::ostream* os) {
  for (const std::string& arg : a.args)
    *os << arg << ' ';
}

// Sets one optional string field through a pointer to member and leaves every other field at its
// default.
Push push_with(std::optional<std::string> Push::*field, std::string value) {
  Push push;
  push.*field = std::move(value);
  return push;
}

Push push_on_port(uint16_t port) {
  Push push;
  push.port = port;
  return push;
}

class CommandLineAccepts : public ::testing::TestWithParam<Acceptance> {};

TEST_P(CommandLineAccepts, AsRecord) {
  EXPECT_EQ(accepted(GetParam().args), GetParam().command);
}

// "--" and "++" after push both leave every field unset. A leading '+' and leading zeros are
// accepted in ports, as long as the value stays within 0..65535.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineAccepts,
    ::testing::Values(
        Acceptance{{"push", "--"}, Push{}}, Acceptance{{"push", "++"}, Push{}},
        Acceptance{{"push", "--db", "-"}, push_with(&Push::db, "-")},
        Acceptance{{"rm", "--domain", "-"}, Rm{std::nullopt, "-"}},
        Acceptance{{"push", "--project", "push"},
                   push_with(&Push::project, "push")},
        Acceptance{{"push", "--domain=-x"}, push_with(&Push::domain, "-x")},
        Acceptance{{"push", "--project=--port=5"},
                   push_with(&Push::project, "--port=5")},
        Acceptance{{"push", "--domain=x=y"}, push_with(&Push::domain, "x=y")},
        Acceptance{{"push", "--domain="}, push_with(&Push::domain, "")},
        Acceptance{{"push", "--db-user", "a b"},
                   push_with(&Push::db_user, "a b")},
        Acceptance{{"push", "--port", "+5"}, push_on_port(5)},
        Acceptance{{"push", "--port", "0"}, push_on_port(0)},
        Acceptance{{"push", "--port", "00000000000000000000065535"},
                   push_on_port(65535)}));

struct Rejection {
  std::vector<std::string> args;
  std::string message; // a part of the error line
};

void PrintTo(const Rejection& r, std::ostream* os) {
  for (const std::string& arg : r.args)
    *os << arg << ' ';
}

class CommandLineRejects : public ::testing::TestWithParam<Rejection> {};

TEST_P(CommandLineRejects, WithUsageAndHint) {
  auto result = parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<ParseExit>(result));
  const ParseExit& exit = std::get<ParseExit>(result);
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.out, "");
  // rfind starting at position 0 can match only at the start, so this is a starts-with test.
  EXPECT_EQ(exit.err.rfind("error: ", 0), 0u) << exit.err;
  EXPECT_NE(exit.err.find(GetParam().message), std::string::npos) << exit.err;
  EXPECT_NE(exit.err.find("\nUsage: orvanta"), std::string::npos);
  EXPECT_NE(exit.err.find("try '--help'"), std::string::npos);
}

// A separate word that starts with '-' is rejected as an option's value ("-1", "--detach",
// "--help", "-h"), while the same text after '=' is accepted. An empty port and values above 65535
// are rejected, and so are repeated flags.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRejects,
    ::testing::Values(
        Rejection{{"push", "--port", "65536"}, "65536 is not in 0..=65535"},
        Rejection{{"push", "--db-port", "99999999999999999999"}, " is not in "},
        Rejection{{"push", "--port", "-1"}, "'--port <PORT>'"},
        Rejection{{"push", "--port", "abc"}, "invalid digit"},
        Rejection{{"push", "--port", ""}, "'--port <PORT>'"},
        Rejection{{"push", "--domain", "a", "--domain", "b"},
                  "cannot be used multiple times"},
        Rejection{{"push", "--detach", "--detach"},
                  "cannot be used multiple times"},
        Rejection{{"configure", "--ssh", "--ssh"},
                  "cannot be used multiple times"},
        Rejection{{"push", "./app"}, "'./app'"},
        Rejection{{"push", "--version"}, "'--version'"},
        Rejection{{"push", "--project"}, "'--project <PROJECT>'"},
        Rejection{{"push", "--project", "--detach"}, "'--project <PROJECT>'"},
        Rejection{{"push", "--domain", "--help"}, "'--domain <DOMAIN>'"},
        Rejection{{"rm", "--domain", "--project", "p"}, "'--domain <DOMAIN>'"},
        Rejection{{"push", "--project", "-h"}, "'--project <PROJECT>'"},
        Rejection{{"push", "--unknown"}, "'--unknown'"},
        Rejection{{"update", "--force"}, "'--force'"},
        Rejection{{"deploy"}, "unrecognized subcommand 'deploy'"},
        Rejection{{"--domain", "x"}, "'--domain'"},
        Rejection{{"rm", "--project", "\xff"}, "invalid UTF-8"},
        Rejection{{"help", "nope"}, "unrecognized subcommand 'nope'"}));

TEST(CommandLine, HelpVersionAndNoArguments) {
  auto none = std::get<ParseExit>(parse({}));
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Deploy applications quickly to your server"),
            std::string::npos);

  for (const char* flag : {"-V", "--version"}) {
    auto version = std::get<ParseExit>(parse({flag}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orvanta 0.6.3\n");
  }

  auto top = std::get<ParseExit>(parse({"--help"}));
  EXPECT_EQ(top.status, 0);
  // A bare run prints the top-level help to stderr with status 2; --help prints the same text to
  // stdout with status 0.
  EXPECT_EQ(top.out, none.err);
  EXPECT_EQ(std::get<ParseExit>(parse({"help"})).out, top.out);
  // Each subcommand must appear at the start of a two-space-indented line in the help's list.
  for (const char* sub : {"push", "rm", "configure", "update"})
    EXPECT_NE(top.out.find(std::string("\n  ") + sub), std::string::npos)
        << sub;

  auto push = std::get<ParseExit>(parse({"push", "--help"}));
  EXPECT_EQ(push.status, 0);
  // "help push" and "push --help" must give identical text.
  EXPECT_EQ(std::get<ParseExit>(parse({"help", "push"})).out, push.out);
  for (const char* text :
       {"Usage: orvanta push [OPTIONS]", "--path <PATH> [default: .]",
        "Database type to deploy (postgres, mysql, redis) -> the container "
        "name will be {project_name}-{db_type}",
        "--db-password <DB_PASSWORD>",
        "Run deployment in background (don't wait for completion)"})
    EXPECT_NE(push.out.find(text), std::string::npos) << text;

  auto rm = std::get<ParseExit>(parse({"help", "rm"}));
  EXPECT_EQ(rm.status, 0);
  EXPECT_NE(rm.out.find("Project name to remove"), std::string::npos);
  EXPECT_NE(std::get<ParseExit>(parse({"configure", "-h"}))
                .out.find("Configure only path to the SSH key"),
            std::string::npos);
}

} // namespace
} // namespace orvanta
