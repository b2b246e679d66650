#include "remote/known_hosts.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/utf8.h"
#include "remote/ssh.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>

namespace orvanta {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The next blank-separated field of `line`, taken off its front; empty at the
// end of the line.
std::string_view take_field(std::string_view& line) {
  size_t start = 0;
  while (start < line.size() && is_blank(line[start]))
    ++start;
  size_t end = start;
  while (end < line.size() && !is_blank(line[end]))
    ++end;
  std::string_view field = line.substr(start, end - start);
  line.remove_prefix(end);
  return field;
}

// `pattern` is `host`, or "[host]:<port>" as entries for a port other than
// the default are written.
bool pattern_names(std::string_view pattern, std::string_view host) {
  if (pattern == host)
    return true;
  if (pattern.size() < host.size() + 4 || pattern.front() != '[' ||
      pattern.substr(1, host.size()) != host ||
      pattern.substr(host.size() + 1, 2) != "]:")
    return false;
  std::string_view port = pattern.substr(host.size() + 3);
  return std::all_of(port.begin(), port.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

bool line_names_host(std::string_view line, std::string_view host) {
  std::string_view patterns = take_field(line);
  if (patterns.empty() || patterns.starts_with('#'))
    return false;
  if (patterns.starts_with('@')) {
    // A revoked key must not be trusted, so it makes no host known; a
    // certificate authority vouches for the host's keys, and scanned keys
    // beside it would add trust in whatever answered the scan.
    if (patterns != "@cert-authority")
      return false;
    patterns = take_field(line);
  }
  if (take_field(line).empty())
    return false;
  while (!patterns.empty()) {
    size_t comma = patterns.find(',');
    if (pattern_names(patterns.substr(0, comma), host))
      return true;
    if (comma == std::string_view::npos)
      break;
    patterns.remove_prefix(comma + 1);
  }
  return false;
}

// OpenSSH's own lookup, which also finds hashed host names. When it cannot
// be run, only the plain entries count.
bool keygen_finds_host(const std::string& path, const std::string& host) {
  auto found = capture({"ssh-keygen", "-F", host, "-f", path});
  if (!found || !found->status.success())
    return false;
  // It prints each matching line after a comment; a revocation counts as
  // little here as it does in a plain entry.
  bool trusted = false;
  split_lines(found->out, [&](std::string_view line) {
    std::string_view rest = line;
    std::string_view first = take_field(rest);
    if (!first.empty() && first.front() != '#' && first != "@revoked")
      trusted = true;
  });
  return trusted;
}

} // namespace

bool names_host(std::string_view known_hosts, std::string_view host) {
  bool named = false;
  split_lines(known_hosts, [&](std::string_view line) {
    if (!named && line_names_host(line, host))
      named = true;
  });
  return named;
}

Result<void> add_to_known_hosts(const std::string& host) {
  TRY_ASSIGN(Captured scan,
             capture({"ssh-keyscan", "-t", "rsa,ecdsa,ed25519", host}));
  if (!scan.status.success()) {
    print_line("⚠️  Warning: Could not scan host keys for " + host);
    return {};
  }
  std::string keys(trim_unicode(utf8_lossy(scan.out)));
  if (keys.empty()) {
    print_line("⚠️  Warning: No host keys found for " + host);
    return {};
  }

  TRY_ASSIGN(std::string home, home_dir());
  std::string ssh_dir = home + "/.ssh";
  // OpenSSH expects the directory to be private.
  TRY(create_dirs(ssh_dir, 0700));
  std::string path = ssh_dir + "/known_hosts";

  bool unfinished = false;
  if (path_exists(path)) {
    TRY_ASSIGN(std::string bytes, read_file(path));
    TRY_ASSIGN(std::string existing, utf8_text(std::move(bytes)));
    if (names_host(existing, host) || keygen_finds_host(path, host))
      return {};
    // Glued onto an unfinished last line, both entries would be lost.
    unfinished = !existing.empty() && existing.back() != '\n';
  }

  TRY_ASSIGN(Fd file,
             open_fd(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666));
  TRY(write_all(file.get(), (unfinished ? "\n" : "") + keys + "\n"));
  TRY(file.close());
  print_line("✅ Added " + host + " to known hosts");
  return {};
}

} // namespace orvanta
