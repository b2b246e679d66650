#pragma once

#include "platform/error.h"

#include <string>

namespace orvanta {

// Asks the release service for the latest version and offers the update. When
// the user accepts and the replacement succeeds, the new executable takes over
// this process and runs the same command again.
Result<void> check_and_update();

// Downloads the current executable and, when it arrived whole and begins
// with this platform's executable header, puts it in place of this one (of
// the real file when this one was reached through a symbolic link).
Result<void> update_binary();

// The body of the release service's latest-version answer, whatever its
// status.
Result<std::string> get_latest_version();

// One replacement of the executable: what follows it, and what it has done
// so far.
struct Replacement {
  // Run this process's command line again in the new executable, in place of
  // this process, instead of returning.
  bool run_again = false;
  // Set once the backup of this run is complete.
  bool backup_made = false;
};

// update_binary for a replacement that may run the command again.
Result<void> update_binary(Replacement& replacement);

// Keeps a backup of the running executable and renames the download file at
// `download_path` over it.
Result<void> perform_binary_replacement(const std::string& download_path,
                                        Replacement& replacement);

} // namespace orvanta
