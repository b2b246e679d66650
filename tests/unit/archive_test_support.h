#pragma once

// Helpers for the archive tests: throwaway directories, files, and running
// the real tar, gzip and python3 on what was written.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvanta::archive_testing {

// A fresh directory under /tmp, removed with everything in it afterwards.
class ScratchDir {
public:
  ScratchDir() {
    char pattern[] = "/tmp/orvanta-archive-test-XXXXXX";
    if (!mkdtemp(pattern))
      ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
  }
  ~ScratchDir() {
    int status = std::system(("rm -rf '" + m_path + "'").c_str());
    (void)status;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const {
    return m_path + "/" + name;
  }

private:
  std::string m_path;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name))
      m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// Creates the missing parent directories of `path`.
inline void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
}

// Writes `content` to `path`, creating the missing parent directories.
inline void write_file(const std::string& path, const std::string& content) {
  make_parents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

} // namespace orvanta::archive_testing
