// The command-line parser on any argument vector: the input's bytes split at
// each NUL, after the program's path. Parsing ends in a command, or in text
// for exactly one stream with its status: 0 with standard output for help
// and the version, 2 with standard error for a usage error. The text is
// valid UTF-8 whatever bytes the arguments hold.

#include "cli/command_line.h"
#include "fuzz_check.h"
#include "platform/utf8.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = orvanta::fuzzing::as_text(data, size);
  std::vector<std::string> args{"orvanta"};
  while (!input.empty()) {
    size_t end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }

  auto parsed = orvanta::parse_cli(args);
  if (auto* exit = std::get_if<orvanta::ParseExit>(&parsed)) {
    FUZZ_CHECK(exit->status == 0 || exit->status == 2);
    const std::string& shown = exit->status == 0 ? exit->out : exit->err;
    const std::string& other = exit->status == 0 ? exit->err : exit->out;
    FUZZ_CHECK(!shown.empty() && other.empty());
    FUZZ_CHECK(orvanta::is_valid_utf8(shown));
  }
  return 0;
}
