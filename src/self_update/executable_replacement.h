#pragma once

// Putting a downloaded executable in place of the running one.

#include "platform/error.h"

#include <string>

namespace orvanta {

// One replacement of the executable: what follows it, and what it has done
// so far.
struct Replacement {
  // Run this process's command line again in the new executable, in place of
  // this process, instead of returning.
  bool run_again = false;
  // Set once the backup of this run is complete.
  bool backup_made = false;
};

// Downloads the current executable and, when it arrived whole and begins
// with this platform's executable header, puts it in place of this one (of
// the real file when this one was reached through a symbolic link).
Result<void> update_binary(Replacement& replacement);

// Keeps a backup of the running executable and renames the download file at
// `download_path` over it.
Result<void> perform_binary_replacement(const std::string& download_path,
                                        Replacement& replacement);

// Puts this run's backup back in place of the executable.
Result<void> restore_backup();

// The two operations above after they have asked the system for the
// executable's path: here it is `executable`, so that the tests can run
// them on scratch files instead of the test program.
Result<void> replace_executable_at(const std::string& executable,
                                   const std::string& download_path,
                                   Replacement& replacement);
Result<void> restore_backup_at(const std::string& executable);

} // namespace orvanta
