/*
 * Builds ssh and scp argument lists from a Config and runs them through the process helpers, each
 * with its own stream handling: inherited, silenced, captured, or shown line by line. ssh_command
 * adds "-i" and the key path when one is set and ends with user@ip, so each runner appends the
 * remote command as the last argument. check_login is a separate check that rejects a user or
 * address beginning with "-" or holding control characters. LineAssembler turns chunked output
 * into lines, both for streaming and for split_lines.
 */
#include "ssh.h"

#include "shared/fs.h"
#include "shared/terminal.h"
#include "shared/utf8.h"

#include <cstdio>
#include <thread>

namespace orvanta {

namespace {

// Assembles lines from chunks as they are read.
class LineAssembler {
public:
  explicit LineAssembler(std::function<void(std::string_view)> on_line)
      : on_line_(std::move(on_line)) {}

  // Each newline completes pending_ plus the chunk up to it, and one trailing \r is dropped, so
  // CRLF and LF lines come out alike. Text after the last newline waits for the next chunk;
  // feeding "ab\r\nc" and then "d\n" yields "ab" and then "cd". Blank lines are still passed on as
  // empty lines.
  void feed(std::string_view chunk) {
    for (;;) {
      auto newline = chunk.find('\n');
      if (newline == std::string_view::npos) {
        pending_.append(chunk);
        return;
      }
      pending_.append(chunk.substr(0, newline));
      chunk.remove_prefix(newline + 1);
      if (!pending_.empty() && pending_.back() == '\r')
        pending_.pop_back();
      on_line_(pending_);
      pending_.clear();
    }
  }

  // Flushes a last line that had no newline. An empty remainder produces no call, so input that
  // ends in a newline gives no extra empty line.
  void finish() {
    if (!pending_.empty())
      on_line_(pending_);
    pending_.clear();
  }

private:
  std::function<void(std::string_view)> on_line_;
  std::string pending_;
};

// C0 controls, DEL and the C1 controls U+0080..U+009F.
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f)
      return true;
    // In UTF-8 the C1 controls are encoded as byte 0xC2 followed by 0x80..0x9F; other bytes above
    // 0x7F are not checked.
    if (c == 0xC2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

Result<void> check_login_value(std::string_view what,
                               const std::string& value) {
  // An empty value passes both checks.
  if (!value.empty() && value.front() == '-')
    return Error::message("Invalid " + std::string(what) + " \"" + value +
                          "\": it must not begin with \"-\"");
  if (has_control_character(value))
    return Error::message("Invalid " + std::string(what) + " \"" + value +
                          "\": it must not contain control characters");
  return {};
}

} // namespace

std::string ssh_login(const Config& config) {
  return config.user + "@" + config.ip;
}

Result<void> check_login(const Config& config) {
  TRY(check_login_value("server user", config.user));
  return check_login_value("server address", config.ip);
}

std::vector<std::string> ssh_command(const Config& config) {
  std::vector<std::string> argv{"ssh"};
  if (config.ssh_key_path) {
    argv.push_back("-i");
    argv.push_back(*config.ssh_key_path);
  }
  argv.push_back(ssh_login(config));
  return argv;
}

std::vector<std::string> scp_command(const Config& config,
                                     const std::string& local_path,
                                     const std::string& remote_path) {
  std::vector<std::string> argv{"scp", "-q"};
  if (config.ssh_key_path) {
    argv.push_back("-i");
    argv.push_back(*config.ssh_key_path);
  }
  argv.push_back(local_path);
  argv.push_back(ssh_login(config) + ":" + remote_path);
  return argv;
}

Result<ExitStatus> run_ssh_command(const Config& config,
                                   const std::string& command) {
  auto argv = ssh_command(config);
  argv.push_back(command);
  return run(argv, Stream::Inherit, Stream::Inherit, Stream::Inherit);
}

Result<ExitStatus> run_ssh_command_quiet(const Config& config,
                                         const std::string& command) {
  auto argv = ssh_command(config);
  argv.push_back(command);
  return run(argv, Stream::Inherit, Stream::Null, Stream::Null);
}

Result<CapturedOutput> capture_ssh_command(const Config& config,
                                           const std::string& command) {
  auto argv = ssh_command(config);
  argv.push_back(command);
  auto captured = capture(argv);
  if (!captured)
    return std::move(captured).error();
  // Only the status and the captured standard output are kept.
  return CapturedOutput{captured->status, std::move(captured->out)};
}

Result<bool> stream_ssh_command(const Config& config,
                                const std::string& command) {
  auto argv = ssh_command(config);
  argv.push_back(command);
  auto child = Child::start(argv, Stream::Inherit, Stream::Pipe, Stream::Pipe);
  if (!child)
    return std::move(child).error();

  // Standard error is kept on a thread of its own while the output is shown,
  // so that neither pipe can fill up and stall the child.
  std::string errors;
  // errors is written only by this thread until join(), and is read only after it.
  std::thread error_reader([&] {
    (void)read_all(child->stderr_fd(), 8192, [&](std::string_view chunk) {
      errors += chunk;
      return Result<void>();
    });
  });

  LineAssembler output([](std::string_view line) {
    if (!is_valid_utf8(line))
      return;
    std::string shown = "  " + std::string(line) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
  });
  auto read = read_all(child->stdout_fd(), 8192, [&](std::string_view chunk) {
    output.feed(chunk);
    return Result<void>();
  });
  output.finish();
  error_reader.join();

  // The wait result is checked before the read result, so a failed wait is the error reported when
  // both fail.
  auto status = child->wait();
  if (!status)
    return std::move(status).error();
  if (!read)
    return std::move(read).error();
  // true on success; otherwise the stored standard error is printed in red, indented, and the
  // result is false.
  if (status->success())
    return true;

  std::fflush(stdout);
  split_lines(errors, [](std::string_view line) {
    if (!is_valid_utf8(line))
      return;
    std::string shown = "  " + paint(line, Color::Red) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
  });
  std::fflush(stderr);
  return false;
}

Result<ExitStatus> run_ssh_login_test(const Config& config) {
  // BatchMode=yes makes ssh fail instead of prompting for a password, and ConnectTimeout=5 limits
  // connecting to five seconds; the remote "exit" only proves the login works.
  std::vector<std::string> argv{"ssh", "-o", "BatchMode=yes", "-o",
                                "ConnectTimeout=5"};
  if (config.ssh_key_path) {
    argv.push_back("-i");
    argv.push_back(*config.ssh_key_path);
  }
  argv.push_back(ssh_login(config));
  argv.push_back("exit");
  return run(argv, Stream::Inherit, Stream::Inherit, Stream::Inherit);
}

Result<ExitStatus> scp_upload(const Config& config,
                              const std::string& local_path,
                              const std::string& remote_path) {
  return run(scp_command(config, local_path, remote_path), Stream::Inherit,
             Stream::Null, Stream::Null);
}

// Closes the quote, writes an escaped quote and reopens it for each single quote, so a POSIX shell
// reads the value literally; it's becomes 'it'\''s', and an empty value becomes ''.
std::string shell_quote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

void split_lines(std::string_view data,
                 const std::function<void(std::string_view)>& on_line) {
  LineAssembler lines([&](std::string_view line) { on_line(line); });
  lines.feed(data);
  lines.finish();
}

} // namespace orvanta
