#include "archive_test_support.h"
#include "commands/packing.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {
namespace {

using namespace test_support;

class PackingTest : public ::testing::Test {
protected:
  PackingTest() : m_tmpdir("TMPDIR", m_dir / "tmp") {
    mkdir((m_dir / "tmp").c_str(), 0755);
    write_file(m_dir / "proj/index.html", "<h1>hi</h1>\n");
  }
  std::string project() const { return m_dir / "proj"; }
  std::vector<std::string> temp_names() const {
    return sorted_names(m_dir / "tmp");
  }

  ScratchDir m_dir;
  ScopedEnv m_tmpdir;
};

TEST_F(PackingTest, FinishHandsTheArchiveOver) {
  PackingInBackground packing(project(), "proj");
  // The archive exists from the start, in its private directory.
  ASSERT_EQ(temp_names().size(), 1u);
  auto archive = packing.finish();
  ASSERT_TRUE(archive) << archive.error().debug();
  EXPECT_EQ(run("tar -tzf " + (*archive)->path()).out, "index.html\n");
  archive->reset();
  EXPECT_TRUE(temp_names().empty());
}

// When an earlier step fails, the packing is dropped unfinished: it stops,
// and its archive goes.
TEST_F(PackingTest, DroppedPackingStopsAndRemovesItsArchive) {
  std::string huge = project() + "/huge.bin";
  write_file(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 40), 0);
  { PackingInBackground packing(project(), "proj"); }
  EXPECT_TRUE(temp_names().empty());
}

TEST_F(PackingTest, ErrorsWaitForFinish) {
  ASSERT_EQ(symlink("nowhere", (project() + "/dangling").c_str()), 0);
  PackingInBackground packing(project(), "proj");
  auto archive = packing.finish();
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().text(), std::string(std::strerror(ENOENT)) +
                                        " when getting metadata for " +
                                        project() + "/dangling");
  EXPECT_TRUE(temp_names().empty());

  ScopedEnv missing("TMPDIR", m_dir / "no/such/dir");
  PackingInBackground without_temp_dir(project(), "proj");
  auto none = without_temp_dir.finish();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), ENOENT);
}

} // namespace
} // namespace orvanta
