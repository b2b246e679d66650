// Drives the remote command runner, known-hosts registration and the server
// tool provisioning directly, so that the end-to-end tests can reach them
// with values the command line cannot carry (any byte but NUL). The
// configuration comes from ORVANTA_IP, ORVANTA_USER and
// ORVANTA_SSH_KEY_PATH. Exit status: 0 success, 1 failure, 3 an error
// (printed as "Error: " + its debug form). With ORVANTA_TEST_PEAK_FILE set,
// it writes its own peak resident memory in KiB (its children left out)
// into that file before it exits.

#include "config/config.h"
#include "remote/known_hosts.h"
#include "remote/provision.h"
#include "remote/ssh.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using orvanta::Result;

int finish(const orvanta::Error& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", error.debug().c_str());
  return 3;
}

int status_of(const Result<orvanta::ExitStatus>& status) {
  if (!status)
    return finish(status.error());
  std::printf("status %d\n", status->code);
  return status->success() ? 0 : 1;
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

int dispatch(const std::vector<std::string>& args) {
  if (args.empty())
    return 2;
  const std::string& what = args[0];

  if (what == "known-hosts") {
    auto added = orvanta::add_to_known_hosts(args.at(1));
    return added ? 0 : finish(added.error());
  }

  auto config = orvanta::load();
  if (!config)
    return finish(config.error());

  if (what == "run")
    return status_of(orvanta::run_ssh_command(*config, args.at(1)));
  if (what == "quiet")
    return status_of(orvanta::run_ssh_command_quiet(*config, args.at(1)));
  if (what == "scp")
    return status_of(orvanta::scp_upload(*config, args.at(1), args.at(2)));
  if (what == "capture") {
    auto captured = orvanta::capture_ssh_command(*config, args.at(1));
    if (!captured)
      return finish(captured.error());
    std::fwrite(captured->out.data(), 1, captured->out.size(), stdout);
    return captured->status.success() ? 0 : 1;
  }
  if (what == "stream") {
    auto succeeded = orvanta::stream_ssh_command(*config, args.at(1));
    if (!succeeded)
      return finish(succeeded.error());
    return *succeeded ? 0 : 1;
  }
  if (what == "quote") {
    // args: the program to run on the server, then hex-encoded values that
    // must reach it as one argument each.
    std::string command = args.at(1);
    for (size_t i = 2; i < args.size(); ++i)
      command += " " + orvanta::shell_quote(from_hex(args[i]));
    return status_of(orvanta::run_ssh_command(*config, command));
  }
  if (what == "provision") {
    auto provisioned = orvanta::upload_server_binary(*config);
    return provisioned ? 0 : finish(provisioned.error());
  }
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int status = dispatch(std::vector<std::string>(argv + 1, argv + argc));
  if (const char* peak_file = std::getenv("ORVANTA_TEST_PEAK_FILE")) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::ofstream(peak_file) << usage.ru_maxrss << '\n';
  }
  return status;
}
