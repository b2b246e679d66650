#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace orvanta {

// Create or empty `path` (mode 0666 before the umask), write `content` and
// sync it to the storage device.
Result<void> write_file_synced(const std::string& path,
                               std::string_view content);

// Write the bytes of `from` over `to` in place and give `to` the permission
// bits of `from`; synced.
Result<void> copy_file(const std::string& from, const std::string& to);

// Like copy_file, but through a new file beside `to` that is renamed over
// it, so that `to` is never seen half written.
Result<void> copy_into_place(const std::string& from, const std::string& to);

// Rename `from` over `to` (atomic within one file system) and make the
// rename durable.
Result<void> rename_synced(const std::string& from, const std::string& to);

} // namespace orvanta
