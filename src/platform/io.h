#pragma once

#include "platform/error.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvanta {

// Reads up to `size` bytes, trying again when interrupted; 0 at the end.
Result<size_t> read_some(int fd, void* buffer, size_t size);

// Reads `fd` to its end through a buffer of `buffer_size` bytes and hands
// each chunk to `sink`; stops at the first error of either.
Result<void>
read_all(int fd, size_t buffer_size,
         const std::function<Result<void>(std::string_view)>& sink);

// Everything that is left to read on `fd`.
Result<std::string> read_to_end(int fd);

// Writes all of `data` to `fd`, trying again when interrupted.
Result<void> write_all(int fd, std::string_view data);

} // namespace orvanta
