#pragma once

// What the unit tests that touch the file system or the environment share:
// a scratch directory, scoped changes to an environment variable and to the
// working directory, and small file helpers. Nothing here uses the code
// under test, so that a fault there cannot hide in the checks.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace orvanta::test_support {

// A fresh directory under /tmp, removed with everything in it afterwards.
class ScratchDir {
public:
  ScratchDir() {
    char pattern[] = "/tmp/orvanta-test-XXXXXX";
    if (!::mkdtemp(pattern))
      ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
  }
  ~ScratchDir() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    if (error)
      ADD_FAILURE() << "cannot remove " << m_path << ": " << error.message();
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

// Sets or unsets an environment variable for the lifetime of the object,
// then puts back what was there.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : m_name(name) {
    if (const char* old = std::getenv(name))
      m_old = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Makes `path` the working directory for the lifetime of the object.
class ScopedWorkingDir {
public:
  explicit ScopedWorkingDir(const std::filesystem::path& path)
      : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedWorkingDir() {
    std::error_code error;
    std::filesystem::current_path(m_old, error);
    if (error)
      ADD_FAILURE() << "cannot return to " << m_old << ": " << error.message();
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
  std::filesystem::path m_old;
};

// Creates the missing parent directories of `path`.
inline void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// Writes `content` to `path`, creating the missing parent directories.
inline void write_file(const std::string& path, const std::string& content) {
  make_parents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

// The bytes of the file at `path`.
inline std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The permission bits of `path` (links followed).
inline unsigned mode_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot stat " << path;
    return 0;
  }
  return st.st_mode & 07777;
}

// The names in `dir`, sorted.
inline std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace orvanta::test_support
