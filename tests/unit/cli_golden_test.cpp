// Replays the recorded outputs of the executable (cli_golden/cases.txt)
// through the parser: every help page, the version and every usage error
// stay byte for byte what they were.
#include "cli/command_line.h"
#include "platform/files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace orvanta {
namespace {

// The macro names the directory that holds cases.txt and one .stdout or .stderr file per case
// name.
const std::string golden_dir = ORVANTA_CLI_GOLDEN_DIR;

struct GoldenCase {
  std::string name;
  // "0" is help or version on stdout, "2" is a usage error on stderr, and "parsed" is an accepted
  // command line with no recorded output.
  std::string outcome; // "0", "2" or "parsed"
  std::vector<std::string> args;
};

// gtest uses this to name a case in failure messages, showing only its name.
void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name;
}

// The text between double quotes, with \" \\ and \xHH undone; `at` is just
// past the opening quote and ends just past the closing one.
std::string read_quoted(const std::string& line, size_t& at) {
  // For example, with the line x "a\"b" y and `at` just past the first quote, this returns a"b and
  // leaves `at` just past the closing quote. A \x escape always takes exactly two hex digits.
  std::string text;
  while (at < line.size() && line[at] != '"') {
    if (line[at] != '\\') {
      text += line[at++];
    } else if (line[at + 1] == 'x') {
      text += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
      at += 4;
    } else {
      text += line[at + 1];
      at += 2;
    }
  }
  ++at;
  return text;
}

std::vector<GoldenCase> load_cases() {
  auto text = read_file(golden_dir + "/cases.txt");
  // This runs during suite instantiation, before any test, so an exception is the only way to
  // report a missing file.
  if (!text)
    throw std::runtime_error(text.error().debug());
  std::vector<GoldenCase> cases;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.starts_with('#'))
      continue;
    GoldenCase c;
    std::istringstream words(line);
    words >> c.name >> c.outcome;
    // read_quoted leaves `at` past the closing quote, so the next find starts at the next opening
    // quote, and escaped quotes are never taken as openings.
    for (size_t at = line.find('"'); at != std::string::npos;
         at = line.find('"', at))
      c.args.push_back(read_quoted(line, ++at));
    cases.push_back(std::move(c));
  }
  return cases;
}

class GoldenCommandLine : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenCommandLine, MatchesTheRecordedOutput) {
  const GoldenCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // parse_cli expects the program name first, as in argv.
  args.insert(args.begin(), "orvanta");
  auto result = parse_cli(args);
  if (c.outcome == "parsed") {
    EXPECT_TRUE(std::holds_alternative<LocalCli>(result))
        << std::get<ParseExit>(result).err;
    return;
  }
  ASSERT_TRUE(std::holds_alternative<ParseExit>(result));
  const ParseExit& exit = std::get<ParseExit>(result);
  bool help_or_version = c.outcome == "0";
  auto expected = read_file(golden_dir + "/" + c.name +
                            (help_or_version ? ".stdout" : ".stderr"));
  ASSERT_TRUE(expected) << expected.error().debug();
  // The status is compared as text with the outcome column, so "0" and "2" work directly.
  EXPECT_EQ(std::to_string(exit.status), c.outcome);
  EXPECT_EQ(help_or_version ? exit.out : exit.err, *expected);
  // The stream that is not compared with a recorded file must stay empty.
  EXPECT_EQ(help_or_version ? exit.err : exit.out, "");
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenCommandLine,
                         ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           std::string name = info.param.name;
                           // gtest allows only letters, digits and underscores in test names, so
                           // dashes in case names become underscores.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

} // namespace
} // namespace orvanta
