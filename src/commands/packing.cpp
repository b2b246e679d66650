/*
 * Packs the project on a worker thread started by the constructor, while finish() blocks the
 * caller until packing ends and draws a progress line meanwhile. The worker and the waiting side
 * share m_done and m_error under m_mutex and signal each other through m_ended. File and byte
 * counts travel through the atomics in m_progress, without the lock. The destructor sets
 * m_progress.stop and joins, so even an object dropped without finish() stops its thread before
 * its members go.
 */
#include "commands/packing.h"

#include "archive/project_archive.h"
#include "platform/fatal_signal_cleanup.h"
#include "platform/terminal.h"

#include <cstdio>
#include <system_error>

namespace orvanta {

namespace {

using namespace std::chrono_literals;

// A packing that ends sooner shows no progress at all.
constexpr auto k_quiet_time = 500ms;
constexpr auto k_progress_interval = 250ms;

} // namespace

PackingInBackground::PackingInBackground(const std::string& project_dir,
                                         const std::string& project_name)
    : m_started(std::chrono::steady_clock::now()) {
  // A failure before the thread exists marks the packing done with its error, so finish() returns
  // that error without waiting.
  auto made = create_archive_file(project_name);
  if (!made) {
    m_error = std::move(made).error();
    m_done = true;
    return;
  }
  m_archive = std::move(made->file);
  auto pack = [this, fd = std::move(made->fd), project_dir,
               project_name]() mutable {
    Result<void> packed =
        write_project_archive(fd.get(), project_dir, project_name, &m_progress);
    // The file is closed only after a successful write, so an error on close is reported as well.
    if (packed)
      packed = fd.close();
    // The error and the done mark are set together under the lock before notifying, so the waiter
    // sees both at once.
    std::lock_guard lock(m_mutex);
    if (!packed)
      m_error = std::move(packed).error();
    m_done = true;
    m_ended.notify_all();
  };
  try {
    m_thread = start_thread_without_fatal_signals(std::move(pack));
  } catch (const std::system_error& e) {
    // When the thread cannot start, the code of the system error becomes the packing's error.
    m_error = Error::os(e.code().value());
    m_done = true;
  }
}

PackingInBackground::~PackingInBackground() {
  m_progress.stop = true;
  if (m_thread.joinable())
    m_thread.join();
}

Result<std::unique_ptr<PrivateTempFile>> PackingInBackground::finish() {
  wait_showing_progress();
  if (m_thread.joinable())
    m_thread.join();
  if (m_error) {
    m_archive.reset();
    return *m_error;
  }
  return std::move(m_archive);
}

void PackingInBackground::wait_showing_progress() {
  StatusLine line;
  std::unique_lock lock(m_mutex);
  if (!line.enabled()) {
    m_ended.wait(lock, [this] { return m_done; });
    return;
  }
  // Timing counts from construction, not from the call to finish(). For example, if finish()
  // starts 0.4 s in and packing ends at 0.45 s, nothing is drawn.
  auto next = m_started + k_quiet_time;
  while (!m_ended.wait_until(lock, next, [this] { return m_done; })) {
    // The lock is released while drawing, so the worker can record its end without waiting on the
    // terminal.
    lock.unlock();
    line.show(progress_text());
    lock.lock();
    next = std::chrono::steady_clock::now() + k_progress_interval;
  }
  lock.unlock();
  line.clear();
}

std::string PackingInBackground::progress_text() const {
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - m_started)
                       .count();
  double megabytes = static_cast<double>(m_progress.bytes.load()) / 1e6;
  char text[96];
  std::snprintf(text, sizeof text, "Packing: %llu files, %.1f MB, %.1f MB/s",
                static_cast<unsigned long long>(m_progress.files.load()),
                megabytes, seconds > 0 ? megabytes / seconds : 0.0);
  return text;
}

} // namespace orvanta
