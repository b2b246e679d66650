/*
 * Creates a private directory under `parent` with one file path inside it, arms
 * RemoveOnFatalSignal on both, and removes them on destruction. Creation and teardown each happen
 * with fatal signals held, so no signal ever finds the directory made but unarmed. Returned
 * through a unique_ptr, the object never moves, so the paths the handler was given stay in place.
 */
#include "platform/private_temp_file.h"

#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {

PrivateTempFile::PrivateTempFile(std::string dir, std::string path)
    : m_dir(std::move(dir)), m_path(std::move(path)) {}

Result<std::unique_ptr<PrivateTempFile>>
PrivateTempFile::make(const std::string& parent, std::string_view name) {
  std::string pattern = parent;
  if (!pattern.empty() && pattern.back() != '/')
    pattern += '/';
  // mkdtemp replaces the six X's with unique characters and creates the directory with mode 0700.
  pattern += "orvanta-XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');

  // Held from mkdtemp until the clean-up is armed, so a signal in between cannot leave the new
  // directory behind.
  FatalSignalsHeld held;
  if (!::mkdtemp(dir.data()))
    return Error::last_os();
  std::string made(dir.data());
  std::unique_ptr<PrivateTempFile> file(
      new PrivateTempFile(made, made + "/" + std::string(name)));
  file->m_on_signal.emplace(file->m_path, file->m_dir);
  return file;
}

PrivateTempFile::~PrivateTempFile() {
  // Disarming comes first and the file is unlinked before rmdir, which only removes an empty
  // directory; a file never created just makes unlink fail.
  FatalSignalsHeld held;
  m_on_signal.reset();
  ::unlink(m_path.c_str());
  ::rmdir(m_dir.c_str());
}

} // namespace orvanta
