/*
 * Wraps a directory stream so names are read one at a time; open hands the opened stream to the
 * private constructor, next walks it, and the destructor closes it. Moving leaves the source
 * holding null, so exactly one object closes the stream.
 */
#include "platform/dir_listing.h"

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <utility>

namespace orvanta {

Result<DirListing> DirListing::open(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir)
    return Error::last_os();
  return DirListing(dir);
}

DirListing::DirListing(DirListing&& other) noexcept
    : m_dir(std::exchange(other.m_dir, nullptr)) {}

DirListing::~DirListing() {
  if (m_dir)
    ::closedir(static_cast<DIR*>(m_dir));
}

Result<std::optional<std::string>> DirListing::next() {
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first and only a
    // nonzero errno afterwards counts as an error.
    errno = 0;
    const dirent* entry = ::readdir(static_cast<DIR*>(m_dir));
    if (!entry) {
      if (errno != 0)
        return Error::last_os();
      return std::optional<std::string>();
    }
    std::string_view name = entry->d_name;
    // "." and ".." are skipped by looping, so the caller only sees real entries.
    if (name != "." && name != "..")
      return std::optional<std::string>(name);
  }
}

} // namespace orvanta
