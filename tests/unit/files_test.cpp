#include "platform/files.h"
#include "test_support.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvanta {
namespace {

using test_support::contents_of;
using test_support::mode_of;
using test_support::ScratchDir;
using test_support::sorted_names;
using test_support::write_file;

using Names = std::vector<std::string>;

// A file with `content` and exactly `mode`, whatever the umask.
void make_file(const std::string& path, const std::string& content,
               unsigned mode) {
  write_file(path, content);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(CopyIntoPlace, CopiesContentAndMode) {
  for (bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "over a file" : "new file");
    ScratchDir dir;
    make_file(dir / "in/source", "new content", 0751);
    if (target_exists)
      make_file(dir / "out/target", "older and longer content", 0600);
    else
      ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);

    auto copied = copy_into_place(dir / "in/source", dir / "out/target");
    ASSERT_TRUE(copied) << copied.error().debug();
    EXPECT_EQ(contents_of(dir / "out/target"), "new content");
    EXPECT_EQ(mode_of(dir / "out/target"), 0751u);
    EXPECT_EQ(sorted_names(dir / "out"), Names{"target"});
    EXPECT_EQ(contents_of(dir / "in/source"), "new content");
  }
}

// The source is a FIFO, so the copy stops halfway until the test writes the
// rest: meanwhile the target must still hold the old content.
TEST(CopyIntoPlace, TargetIsNeverSeenHalfWritten) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "source").c_str(), 0640), 0);
  make_file(dir / "out/target", "old", 0600);
  const std::string first(3000, 'a');
  const std::string second(5000, 'b');

  Result<void> copied;
  std::atomic<bool> done = false;
  std::thread copier([&] {
    copied = copy_into_place(dir / "source", dir / "out/target");
    done = true;
  });
  // Opening blocks until the copier has opened the other end. No ASSERT
  // until the copier is joined.
  int writer = ::open((dir / "source").c_str(), O_WRONLY);
  EXPECT_GE(writer, 0);
  if (writer >= 0) {
    EXPECT_EQ(::write(writer, first.data(), first.size()),
              static_cast<ssize_t>(first.size()));
    // Wait until the first half sits in a new file beside the target, or
    // until the target itself changes.
    std::string partial;
    while (partial.empty() && !done &&
           contents_of(dir / "out/target") == "old") {
      for (const std::string& name : sorted_names(dir / "out")) {
        struct stat st;
        if (name != "target" &&
            ::stat((dir / "out/" + name).c_str(), &st) == 0 &&
            st.st_size == static_cast<off_t>(first.size()))
          partial = name;
      }
      std::this_thread::yield();
    }
    EXPECT_FALSE(partial.empty()) << "the copy ended early";
    EXPECT_EQ(contents_of(dir / "out/target"), "old");

    EXPECT_EQ(::write(writer, second.data(), second.size()),
              static_cast<ssize_t>(second.size()));
    ::close(writer);
  }
  copier.join();
  ASSERT_TRUE(copied) << copied.error().debug();
  EXPECT_EQ(contents_of(dir / "out/target"), first + second);
  EXPECT_EQ(mode_of(dir / "out/target"), 0640u);
  EXPECT_EQ(sorted_names(dir / "out"), Names{"target"});
}

TEST(CopyIntoPlace, FailureLeavesTheTargetAndNoNewFile) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    int code;
  };
  const Case cases[] = {
      {"missing source", "none", "out/target", ENOENT},
      // Fails while copying, after the new file was made and given its mode.
      {"source is a directory", "in", "out/target", EISDIR},
      // Fails at the rename.
      {"target is a directory", "in/source", "out/dir", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    make_file(dir / "in/source", "new", 0755);
    make_file(dir / "out/target", "old", 0640);
    write_file(dir / "out/dir/kept", "kept");

    auto copied = copy_into_place(dir / c.from, dir / c.to);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code(), c.code) << copied.error().debug();
    EXPECT_EQ(sorted_names(dir / "out"), (Names{"dir", "target"}));
    EXPECT_EQ(contents_of(dir / "out/target"), "old");
    EXPECT_EQ(mode_of(dir / "out/target"), 0640u);
    EXPECT_EQ(sorted_names(dir / "out/dir"), Names{"kept"});
  }
}

TEST(ReplaceAtomically, FailureKeepsTheFileAndRemovesTheNewOne) {
  const auto failing_rename = [](const char*, const char*) {
    errno = EXDEV;
    return -1;
  };
  const auto write_new = [](int fd) -> Result<void> {
    if (::write(fd, "new", 3) != 3)
      return Error::last_os();
    return {};
  };
  const auto refuse = [](int) -> Result<void> {
    return Error::message("cannot fill");
  };
  struct Case {
    const char* name;
    std::function<Result<void>(int)> fill;
    RenameFunction rename;
    std::string error;
  };
  const Case cases[] = {
      {"fill fails", refuse, nullptr, "\"cannot fill\""},
      {"rename fails", write_new, failing_rename, Error::os(EXDEV).debug()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    make_file(dir / "file", "old", 0600);
    auto replaced = replace_atomically(dir / "file", c.fill, c.rename);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().debug(), c.error);
    EXPECT_EQ(contents_of(dir / "file"), "old");
    EXPECT_EQ(sorted_names(dir.path()), Names{"file"});
  }
}

// The new file is made exclusively: whatever another user put at its name
// beforehand is neither followed nor reused.
TEST(ReplaceAtomically, LeavesWhatIsPlantedAtTheNewFilesName) {
  ScratchDir dir;
  write_file(dir / "victim", "precious");
  const std::string planted =
      dir / ("file.tmp." + std::to_string(::getpid()) + ".0");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), planted.c_str()), 0);

  auto replaced = replace_file(dir / "file", "new");
  ASSERT_TRUE(replaced) << replaced.error().debug();
  EXPECT_EQ(contents_of(dir / "file"), "new");
  EXPECT_EQ(contents_of(dir / "victim"), "precious");
  EXPECT_EQ(sorted_names(dir.path()).size(), 3u);
}

// An existing target is written in place: a hard link to it sees the copy,
// and a longer old content leaves no tail behind.
TEST(CopyFile, OverwritesInPlaceWithTheSourceMode) {
  ScratchDir dir;
  make_file(dir / "source", "short", 0751);
  make_file(dir / "target", "a much longer old content", 0600);
  ASSERT_EQ(::link((dir / "target").c_str(), (dir / "link").c_str()), 0);

  auto copied = copy_file(dir / "source", dir / "target");
  ASSERT_TRUE(copied) << copied.error().debug();
  EXPECT_EQ(contents_of(dir / "target"), "short");
  EXPECT_EQ(contents_of(dir / "link"), "short");
  EXPECT_EQ(mode_of(dir / "target"), 0751u);

  auto missing = copy_file(dir / "none", dir / "target");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ENOENT);
  EXPECT_EQ(contents_of(dir / "target"), "short");
}

TEST(RenameSynced, MovesOverTheTargetOrLeavesIt) {
  ScratchDir dir;
  write_file(dir / "new", "new");
  write_file(dir / "target", "old");

  auto missing = rename_synced(dir / "none", dir / "target");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ENOENT);
  EXPECT_EQ(contents_of(dir / "target"), "old");

  ASSERT_TRUE(rename_synced(dir / "new", dir / "target"));
  EXPECT_EQ(contents_of(dir / "target"), "new");
  EXPECT_EQ(sorted_names(dir.path()), Names{"target"});
}

} // namespace
} // namespace orvanta
