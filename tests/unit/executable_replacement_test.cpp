// The replacement runs on a scratch "executable", never on the test program.
#include "platform/files.h"
#include "self_update/executable_replacement.h"
#include "test_support.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvanta {
namespace {

using test_support::contents_of;
using test_support::mode_of;
using test_support::ScratchDir;
using test_support::sorted_names;
using test_support::write_file;

using Names = std::vector<std::string>;

// A scratch "executable" and the files beside it.
struct Files {
  ScratchDir dir;
  // dir is declared first, so these paths are built from an existing scratch directory; the
  // download and backup sit beside the executable with .new and .backup suffixes.
  const std::string executable = dir / "orvanta";
  const std::string download = executable + ".new";
  const std::string backup = executable + ".backup";
};

// A file with `content` and exactly `mode`, whatever the umask.
void make(const std::string& path, const std::string& content, unsigned mode) {
  write_file(path, content);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(ExecutableReplacement, PutsTheDownloadInPlaceAndBacksUpWhatWasThere) {
  struct Case {
    const char* name;
    bool executable_exists;
    bool earlier_backup;
  };
  // Every combination of an existing executable and a leftover backup, each run in a fresh Files.
  const Case cases[] = {
      {"first update", true, false},
      {"backup of an earlier update", true, true},
      {"no executable", false, false},
      {"no executable, earlier backup", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    if (c.executable_exists)
      make(f.executable, "old", 0751);
    if (c.earlier_backup)
      make(f.backup, "an earlier, longer executable", 0700);
    make(f.download, "new", 0755);

    Replacement replacement;
    auto replaced =
        replace_executable_at(f.executable, f.download, replacement);
    ASSERT_TRUE(replaced) << replaced.error().debug();
    EXPECT_EQ(contents_of(f.executable), "new");
    // The executable takes the download's mode 0755, while the backup keeps the old file's 0751.
    EXPECT_EQ(mode_of(f.executable), 0755u);
    EXPECT_FALSE(path_exists(f.download));
    // backup_made is true exactly when an executable was there to back up.
    EXPECT_EQ(replacement.backup_made, c.executable_exists);
    if (c.executable_exists) {
      EXPECT_EQ(contents_of(f.backup), "old");
      EXPECT_EQ(mode_of(f.backup), 0751u);
    } else if (c.earlier_backup) {
      EXPECT_EQ(contents_of(f.backup), "an earlier, longer executable");
    } else {
      EXPECT_FALSE(path_exists(f.backup));
    }
  }
}

// The update check restores only a backup that this run finished.
TEST(ExecutableReplacement, BackupThatFailsIsNotCountedAndNothingMoves) {
  Files f;
  make(f.executable, "old", 0755);
  make(f.download, "new", 0755);
  // A directory at the backup name makes the backup step fail with EISDIR before anything is
  // renamed.
  ASSERT_EQ(::mkdir(f.backup.c_str(), 0755), 0);

  Replacement replacement;
  auto replaced = replace_executable_at(f.executable, f.download, replacement);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code(), EISDIR);
  EXPECT_FALSE(replacement.backup_made);
  EXPECT_EQ(contents_of(f.executable), "old");
  // The download is still there for another attempt.
  EXPECT_EQ(contents_of(f.download), "new");
}

TEST(ExecutableReplacement, FailedRenameKeepsTheExecutableAndItsBackup) {
  Files f;
  make(f.executable, "old", 0755);

  Replacement replacement;
  // No download exists here: the backup is made first, then the rename fails with ENOENT, and
  // backup_made tells the caller a finished backup exists.
  auto replaced = replace_executable_at(f.executable, f.download, replacement);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code(), ENOENT);
  EXPECT_TRUE(replacement.backup_made);
  EXPECT_EQ(contents_of(f.executable), "old");
  EXPECT_EQ(contents_of(f.backup), "old");
}

TEST(ExecutableReplacement, RestorePutsTheBackupBackAndKeepsIt) {
  Files f;
  make(f.executable, "old", 0751);
  make(f.download, "new", 0755);
  Replacement replacement;
  ASSERT_TRUE(replace_executable_at(f.executable, f.download, replacement));

  // Restoring leaves the backup in place and gives the executable the backup's mode 0751 back.
  auto restored = restore_backup_at(f.executable);
  ASSERT_TRUE(restored) << restored.error().debug();
  EXPECT_EQ(contents_of(f.executable), "old");
  EXPECT_EQ(mode_of(f.executable), 0751u);
  EXPECT_EQ(contents_of(f.backup), "old");
  // Only the executable and its backup remain in the directory.
  EXPECT_EQ(sorted_names(f.dir.path()), (Names{"orvanta", "orvanta.backup"}));
}

TEST(ExecutableReplacement, RestoreWithoutABackupLeavesTheExecutable) {
  Files f;
  make(f.executable, "current", 0755);
  // Without a backup, restore fails with ENOENT and creates nothing.
  auto restored = restore_backup_at(f.executable);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().code(), ENOENT);
  EXPECT_EQ(contents_of(f.executable), "current");
  EXPECT_EQ(sorted_names(f.dir.path()), Names{"orvanta"});
}

} // namespace
} // namespace orvanta
