#pragma once

#include "platform/error.h"
#include "platform/fatal_signal_cleanup.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The path "<dir>/<name>", where <dir> is a new directory of this process's
// own (mode 0700) made inside `parent`; making the file is the caller's job.
// The file and the directory are removed when this is destroyed, and also
// when SIGINT, SIGTERM or SIGHUP ends the process first (RemoveOnFatalSignal).
// Not movable: the signal handler holds its paths.
class PrivateTempFile {
public:
  static Result<std::unique_ptr<PrivateTempFile>>
  make(const std::string& parent, std::string_view name);
  ~PrivateTempFile();
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;

  const std::string& path() const { return m_path; }
  const std::string& dir() const { return m_dir; }

private:
  PrivateTempFile(std::string dir, std::string path);

  std::string m_dir;
  std::string m_path;
  std::optional<RemoveOnFatalSignal> m_on_signal;
};

} // namespace orvanta
