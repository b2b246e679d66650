#pragma once

#include <atomic>
#include <cstdint>

namespace orvanta {

// How far a packing has come, and the request to stop it, shared with the
// thread that watches it.
struct PackingProgress {
  std::atomic<uint64_t> files{0}; // entries written
  std::atomic<uint64_t> bytes{0}; // file contents read
  // Set to end the packing early: it fails with ECANCELED before the next
  // entry or the next piece of a file.
  std::atomic<bool> stop{false};
};

} // namespace orvanta
