/*
 * Appends a server's scanned public host keys to the user's known_hosts file, unless the host
 * already appears there. A failed or empty scan only prints a warning and still returns success.
 * Errors come back only from running the scan, finding the home directory, creating the directory,
 * or reading or writing the file.
 */
#include "known_hosts.h"

#include "process.h"
#include "shared/environment.h"
#include "shared/fs.h"
#include "shared/utf8.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvanta {

Result<void> add_to_known_hosts(const std::string& host) {
  auto scan = capture({"ssh-keyscan", "-t", "rsa,ecdsa,ed25519", host});
  if (!scan)
    return std::move(scan).error();
  if (!scan->status.success()) {
    std::printf("⚠️  Warning: Could not scan host keys for %s\n",
                host.c_str());
    return {};
  }
  std::string keys(trim_unicode(utf8_lossy(scan->out)));
  if (keys.empty()) {
    std::printf("⚠️  Warning: No host keys found for %s\n", host.c_str());
    return {};
  }

  auto home = home_dir();
  if (!home)
    return Error::message("Could not determine home directory");
  std::string ssh_dir = *home + "/.ssh";
  // OpenSSH expects the directory to be private.
  TRY(create_dirs(ssh_dir, 0700));
  std::string path = ssh_dir + "/known_hosts";

  if (path_exists(path)) {
    auto existing = read_file(path);
    if (!existing)
      return std::move(existing).error();
    if (!is_valid_utf8(*existing))
      return Error::message("stream did not contain valid UTF-8");
    // Any occurrence of the host text anywhere in the file counts as already known, and then
    // nothing is appended.
    if (existing->find(host) != std::string::npos)
      return {};
  }

  // O_APPEND adds to the end without truncating, and the new file's mode 0666 is narrowed by the
  // process umask.
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return Error::last_os();
  if (auto written = write_all(fd, keys + "\n"); !written) {
    ::close(fd);
    return std::move(written).error();
  }
  if (::close(fd) != 0)
    return Error::last_os();
  std::printf("✅ Added %s to known hosts\n", host.c_str());
  return {};
}

} // namespace orvanta
