#pragma once

// Remote access over OpenSSH: the runner that every ssh and scp run of the
// program goes through.

#include "config/config.h"
#include "platform/error.h"
#include "platform/process.h"

#include <functional>
#include <string>
#include <vector>

namespace orvanta {

// The remote command runner: every ssh and scp run against the configured
// server goes through these.

// user@ip, the login of every ssh and scp run.
std::string ssh_login(const Config& config);

// Refuses a user or ip that OpenSSH could read as an option (a leading "-")
// or that holds a control character; the error names the value. Empty values
// pass. Every workflow calls it before it starts ssh, scp or ssh-keyscan.
Result<void> check_login(const Config& config);

// `ssh`, then "-i" and the key path when one is set, then user@ip.
std::vector<std::string> ssh_command(const Config& config);

// The command with the terminal's streams.
Result<ExitStatus> run_ssh_command(const Config& config,
                                   const std::string& command);

// The command with the terminal's input and its output discarded.
Result<ExitStatus> run_ssh_command_quiet(const Config& config,
                                         const std::string& command);

struct CapturedOutput {
  ExitStatus status;
  std::string out;
};

// The command with an empty input; its standard output whole.
Result<CapturedOutput> capture_ssh_command(const Config& config,
                                           const std::string& command);

// The command's output lines shown as they arrive, each indented by two
// blanks; its error lines are kept and shown, in red, only when it fails.
// The result is whether it succeeded.
Result<bool> stream_ssh_command(const Config& config,
                                const std::string& command);

// `ssh -o BatchMode=yes -o ConnectTimeout=5 [-i key] user@ip exit` with the
// terminal's streams: a login that asks nothing.
Result<ExitStatus> run_ssh_login_test(const Config& config);

// `scp -q [-i key] <local> user@ip:<remote>` with the output discarded.
Result<ExitStatus> scp_upload(const Config& config,
                              const std::string& local_path,
                              const std::string& remote_path);

// `value` as one word for a POSIX shell.
std::string shell_quote(std::string_view value);

// The argument vector of scp_upload.
std::vector<std::string> scp_command(const Config& config,
                                     const std::string& local_path,
                                     const std::string& remote_path);

// Calls `on_line` for each line of `data`: a line feed and a carriage return
// right before it end a line, a last line without a line feed counts.
void split_lines(std::string_view data,
                 const std::function<void(std::string_view)>& on_line);

} // namespace orvanta
