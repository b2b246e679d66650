#pragma once

#include "platform/error.h"

#include <optional>
#include <string>

namespace orvanta {

// An open directory, read name by name in the order the system gives, so
// that memory stays small however many names it holds.
class DirListing {
public:
  static Result<DirListing> open(const std::string& path);
  DirListing(DirListing&& other) noexcept;
  DirListing& operator=(DirListing&&) = delete;
  DirListing(const DirListing&) = delete;
  ~DirListing();

  // The next name other than "." and "..", nothing at the end.
  Result<std::optional<std::string>> next();

private:
  explicit DirListing(void* dir) : m_dir(dir) {}
  void* m_dir; // a DIR*
};

} // namespace orvanta
