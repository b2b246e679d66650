#include "remote/known_hosts.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/utf8.h"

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

  TRY_ASSIGN(std::string home, home_dir());
  std::string ssh_dir = home + "/.ssh";
  TRY(create_dirs(ssh_dir));
  std::string path = ssh_dir + "/known_hosts";

  if (path_exists(path)) {
    auto existing = read_file(path);
    if (!existing)
      return std::move(existing).error();
    if (!is_valid_utf8(*existing))
      return invalid_utf8();
    if (existing->find(host) != std::string::npos)
      return {};
  }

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
