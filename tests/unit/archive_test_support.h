#pragma once

// Helpers for the archive tests on top of test_support.h: running the real
// tar, gzip and python3 on what was written, data that compresses like a
// real project, and writes that fail.

#include "test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvanta::test_support {

// Makes every later write to `fd` fail with EPIPE, as a full disk or a lost
// connection would: `fd` becomes the writing end of a pipe whose reading end
// is closed. SIGPIPE is ignored meanwhile.
class BreakWrites {
public:
  explicit BreakWrites(int fd) : m_old(signal(SIGPIPE, SIG_IGN)) {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], fd) != fd)
      ADD_FAILURE() << "cannot break writes";
    close(ends[0]);
    close(ends[1]);
  }
  ~BreakWrites() { signal(SIGPIPE, m_old); }
  BreakWrites(const BreakWrites&) = delete;
  BreakWrites& operator=(const BreakWrites&) = delete;

private:
  void (*m_old)(int);
};

struct CommandResult {
  int status = -1; // the exit status, or -1 when it did not exit normally
  std::string out;
};

// Runs `command` with /bin/sh and captures its standard output.
inline CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "popen failed: " << command;
    return result;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Mixed data as in a real project: runs of repetitive text with runs of
// bytes that do not compress, reproducible from `seed`.
inline std::string mixed_data(size_t size, uint32_t seed) {
  std::string data;
  data.reserve(size);
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  static const char* words[] = {"const ",  "return ", "export ", "value",
                                "(props)", " => ",    "{\n",     "}\n",
                                "items",   ".map",    "import ", ";\n"};
  while (data.size() < size) {
    size_t run = 1 + next() % 20000;
    if (next() % 3 == 0) {
      for (size_t i = 0; i < run; ++i)
        data.push_back(static_cast<char>(next()));
    } else {
      while (run > 0) {
        std::string_view word = words[next() % std::size(words)];
        data.append(word.substr(0, std::min(run, word.size())));
        run -= std::min(run, word.size());
      }
    }
  }
  data.resize(size);
  return data;
}

} // namespace orvanta::test_support
