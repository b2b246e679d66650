#pragma once

#include "archive/packing_progress.h"
#include "platform/error.h"
#include "platform/private_temp_file.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvanta {

// Packs the project into its private archive (create_project_tar_gz's file)
// on a thread of its own, while the caller goes on with other steps. Nothing
// shows and no error comes out before finish().
class PackingInBackground {
public:
  // Makes the archive file on the calling thread, so that its removal on
  // SIGINT, SIGTERM or SIGHUP is armed before anything is written, and
  // starts packing into it. A failure is kept for finish().
  PackingInBackground(const std::string& project_dir,
                      const std::string& project_name);
  // Stops the packing if it still runs, waits for its thread and removes
  // the archive unless finish() has handed it over.
  ~PackingInBackground();
  PackingInBackground(const PackingInBackground&) = delete;
  PackingInBackground& operator=(const PackingInBackground&) = delete;

  // Waits for the packing to end and hands the archive over, or returns the
  // packing's error and removes the archive. When standard error is a
  // terminal and the packing has run for half a second, a progress line
  // shows there meanwhile; it is erased before this returns.
  Result<std::unique_ptr<PrivateTempFile>> finish();

private:
  void wait_showing_progress();
  std::string progress_text() const;

  std::unique_ptr<PrivateTempFile> m_archive;
  PackingProgress m_progress;
  std::chrono::steady_clock::time_point m_started;
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = false;          // under m_mutex
  std::optional<Error> m_error; // under m_mutex until m_done
  std::thread m_thread;
};

} // namespace orvanta
