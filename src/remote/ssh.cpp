/*
 * Builds ssh and scp argument vectors for the configured user@ip, adding an identity key when one
 * is set. It runs them with the terminal's streams inherited, discarded, captured or streamed line
 * by line. Every ssh runner starts from ssh_command and appends the remote command as its one last
 * argument, which the remote shell then parses. LineAssembler turns chunks read from a pipe into
 * lines for both stream_ssh_command and split_lines.
 */
#include "remote/ssh.h"

#include "platform/io.h"
#include "platform/terminal.h"
#include "platform/utf8.h"

#include <cstdio>

namespace orvanta {

namespace {

// Assembles lines from chunks as they are read.
class LineAssembler {
public:
  explicit LineAssembler(std::function<void(std::string_view)> on_line)
      : m_on_line(std::move(on_line)) {}

  // Text after the last line feed waits in m_pending for the next chunk. The carriage return is
  // stripped only after the append, so a "\r" ending one chunk and a "\n" starting the next still
  // end one line: "a\r" then "\nb" gives "a" and leaves "b" pending. An empty line between two
  // line feeds is reported too.
  void feed(std::string_view chunk) {
    for (;;) {
      auto newline = chunk.find('\n');
      if (newline == std::string_view::npos) {
        m_pending.append(chunk);
        return;
      }
      m_pending.append(chunk.substr(0, newline));
      chunk.remove_prefix(newline + 1);
      if (m_pending.ends_with('\r'))
        m_pending.pop_back();
      m_on_line(m_pending);
      m_pending.clear();
    }
  }

  // A trailing line feed leaves m_pending empty, so no extra empty line is reported; a last line
  // without one keeps any final carriage return.
  void finish() {
    if (!m_pending.empty())
      m_on_line(m_pending);
    m_pending.clear();
  }

private:
  std::function<void(std::string_view)> m_on_line;
  std::string m_pending;
};

// `-i <key>` when a key is set: ssh then offers that key first.
void add_key_option(std::vector<std::string>& argv, const Config& config) {
  if (config.ssh_key_path) {
    argv.emplace_back("-i");
    argv.push_back(*config.ssh_key_path);
  }
}

// Tries control_character_length at every offset, so a control character anywhere in the text is
// found.
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (control_character_length(text.substr(i)) > 0)
      return true;
  return false;
}

Result<void> check_login_value(std::string_view what,
                               const std::string& value) {
  if (value.starts_with('-'))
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
  add_key_option(argv, config);
  argv.push_back(ssh_login(config));
  return argv;
}

std::vector<std::string> scp_command(const Config& config,
                                     const std::string& local_path,
                                     const std::string& remote_path) {
  std::vector<std::string> argv{"scp", "-q"};
  add_key_option(argv, config);
  argv.push_back(local_path);
  argv.push_back(ssh_login(config) + ":" + remote_path);
  return argv;
}

Result<ExitStatus> run_ssh_command(const Config& config,
                                   const std::string& command) {
  // ssh passes this string to the remote shell, so any value inside it must already be quoted with
  // shell_quote.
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
  TRY_ASSIGN(Captured captured, capture(argv));
  return CapturedOutput{captured.status, std::move(captured.out)};
}

Result<bool> stream_ssh_command(const Config& config,
                                const std::string& command) {
  auto argv = ssh_command(config);
  argv.push_back(command);
  TRY_ASSIGN(Child child,
             Child::start(argv, Stream::Inherit, Stream::Pipe, Stream::Pipe));
  // Standard error gets its own reader before standard output is drained, and its text is
  // collected only after standard output has ended.
  BackgroundReader error_reader(child.stderr_fd());

  LineAssembler output([](std::string_view line) {
    // Lines that are not valid UTF-8 are dropped; the flush after each line makes progress show at
    // once.
    if (!is_valid_utf8(line))
      return;
    print_line("  " + std::string(line));
    std::fflush(stdout);
  });
  auto read = read_all(child.stdout_fd(), 8192, [&](std::string_view chunk) {
    output.feed(chunk);
    return Result<void>();
  });
  output.finish();
  // The error lines are only ever shown; when they cannot be read, the exit
  // status still decides.
  Result<std::string> errors = error_reader.finish();

  // The child is waited for before a read failure is returned, so a failed read still reaps it.
  TRY_ASSIGN(ExitStatus status, child.wait());
  TRY(read);
  if (status.success())
    return true;

  // Error text that could not be read becomes an empty string, so nothing is printed and the
  // result is still false.
  split_lines(errors ? *errors : "", [](std::string_view line) {
    if (is_valid_utf8(line))
      print_error_line("  " + paint(line, Color::Red));
  });
  return false;
}

Result<ExitStatus> run_ssh_login_test(const Config& config) {
  // BatchMode keeps ssh from asking for a password or passphrase, and ConnectTimeout caps the
  // connection attempt at five seconds.
  std::vector<std::string> argv{"ssh", "-o", "BatchMode=yes", "-o",
                                "ConnectTimeout=5"};
  add_key_option(argv, config);
  argv.push_back(ssh_login(config));
  argv.emplace_back("exit");
  return run(argv, Stream::Inherit, Stream::Inherit, Stream::Inherit);
}

Result<ExitStatus> scp_upload(const Config& config,
                              const std::string& local_path,
                              const std::string& remote_path) {
  return run(scp_command(config, local_path, remote_path), Stream::Inherit,
             Stream::Null, Stream::Null);
}

// Single quotes stop a POSIX shell from expanding anything; each single quote is written as close,
// escaped quote, reopen: it's becomes 'it'\''s', and an empty value becomes ''.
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
