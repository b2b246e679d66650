#include "cli/command_line.h"
#include "commands/configure.h"
#include "commands/deploy.h"
#include "platform/terminal.h"
#include "self_update/http_client.h"
#include "self_update/update.h"

#include <cstdio>
#include <variant>

namespace {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

orvanta::Result<void> run(const orvanta::LocalCommands& command) {
  using namespace orvanta;
  return std::visit(Overloaded{
                        [](const Push& push) -> Result<void> {
                          TRY(check_and_update());
                          return orvanta::push(push);
                        },
                        [](const Rm& rm) -> Result<void> {
                          TRY(check_and_update());
                          return remove(rm);
                        },
                        [](const Configure& configure) -> Result<void> {
                          TRY(check_and_update());
                          return orvanta::configure(configure.ssh);
                        },
                        [](const Update&) { return update_binary(); },
                    },
                    command);
}

} // namespace

// An exception that reaches here is out of memory or a bug: ending with the
// runtime's message is all that is left to do.
int main(int argc, char** argv) { // NOLINT(bugprone-exception-escape)
  // Each line of progress is shown at once, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  if (auto http = orvanta::init_http(); !http) {
    orvanta::print_error_line("Failed building the Runtime: " +
                              http.error().text());
    return 101;
  }

  orvanta::LocalCli cli = orvanta::parse_or_exit(argc, argv);
  orvanta::Result<void> result = run(cli.command);
  if (!result) {
    orvanta::print_error_line("Error: " + result.error().debug());
    return 1;
  }
  return 0;
}
