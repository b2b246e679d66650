/*
 * Checks the project packer against the system's own tar, gzip and python3. Each test builds a
 * project tree under a scratch directory, packs it with create_project_tar_gz (through the
 * fixture's pack) or with write_project_archive, then reads the archive back with the outside
 * tools and compares names, order, metadata and contents. The python script prints every name's
 * bytes as hex, so names that are not UTF-8 still compare exactly. The fixture points TMPDIR at
 * its own tmp directory, so each pack's temporary archive lands where the tests can watch it
 * appear and vanish. The lower-level tests open GzipWriter and TarWriter themselves to break
 * writes, fake sizes or stop midway.
 */
#include "archive/gzip_writer.h"
#include "archive/packing_progress.h"
#include "archive/project_archive.h"
#include "archive/tar_writer.h"
#include "archive_test_support.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace orvanta {
namespace {

using namespace test_support;

// Every entry as Python's tarfile reads it: the name's bytes in hex, the type
// flag, and the metadata; small files carry their contents in hex.
const char* const k_list_members = R"(
import gzip, json, sys, tarfile
members = []
with tarfile.open(sys.argv[1], "r:gz", encoding="utf-8",
                  errors="surrogateescape") as tar:
    for m in tar:
        e = dict(name=m.name.encode("utf-8", "surrogateescape").hex(),
                 type=m.type.decode(), size=m.size, mode=m.mode, uid=m.uid,
                 gid=m.gid, mtime=m.mtime)
        if m.isfile() and m.size < 4096:
            e["data"] = tar.extractfile(m).read().hex()
        members.append(e)
first = gzip.open(sys.argv[1]).read(512)
print(json.dumps(dict(members=members, magic=first[257:265].hex())))
)";

// Lowercase hex, two digits per byte with the high nibble first, the same form as Python's
// bytes.hex(), so names compare directly with python_members' output; for example "a/" gives
// "612f".
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The script is rewritten into `dir` on each call and run on `gz` inside single quotes, so `gz`
// must hold no single quote. On a nonzero exit a failure is recorded and an empty json comes back
// instead of a parse of partial output.
nlohmann::json python_members(const ScratchDir& dir, const std::string& gz) {
  write_file(dir / "list_members.py", k_list_members);
  CommandResult r =
      run("/usr/bin/python3 " + dir / "list_members.py" + " '" + gz + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json{};
}

// Hex names in archive order, the order the packer wrote them.
std::vector<std::string> python_names(const nlohmann::json& listing) {
  std::vector<std::string> names;
  for (const auto& m : listing["members"])
    names.push_back(m["name"].get<std::string>());
  return names;
}

// tar's verbose listing as "<type letter> <name>" per line; the names hold no
// blanks.
std::vector<std::string> tar_listing(const std::string& gz) {
  // With -v the first column is the type letter: '-' for a regular file and 'd' for a directory,
  // whose name tar shows with a trailing slash.
  CommandResult r = run("tar -tvzf '" + gz + "'");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // The type letter leads the line and the name ends it; the columns in
    // between differ between tar implementations.
    lines.push_back(line.substr(0, 1) + " " +
                    line.substr(line.find_last_of(' ') + 1));
  }
  return lines;
}

// The names in `dir` in the order the system lists them.
std::vector<std::string> listing_order(const std::string& dir) {
  // The packer's walk follows the directory's own order rather than sorting it, so expectations
  // are built from readdir as well. If opendir fails, the loop never runs and the list is empty.
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d ? readdir(d) : nullptr) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  if (d)
    closedir(d);
  return names;
}

// Everything before the last '/'; for example "/tmp/abc" gives "/tmp".
std::string parent(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// A project directory and a temporary directory of its own for the archive.
class ArchiveTest : public ::testing::Test {
protected:
  // m_dir is declared before m_tmpdir, so tmp() already has its scratch directory when TMPDIR is
  // pointed at it; the directories themselves are made only after that.
  ArchiveTest() : m_tmpdir("TMPDIR", tmp()) {
    mkdir(tmp().c_str(), 0755);
    mkdir(project().c_str(), 0755);
  }

  std::string tmp() const { return m_dir / "tmp"; }
  std::string project() const { return m_dir / "proj"; }
  std::string file(const std::string& relative) const {
    return project() + "/" + relative;
  }
  // Packs `dir` as the project "proj"; the archive lasts until the next
  // pack or the end of the test.
  Result<void> pack(const std::string& dir) {
    // The old handle is dropped before the new pack, so after a failed pack m_archive is empty
    // rather than still naming the previous archive.
    m_archive.reset();
    auto made = create_project_tar_gz(dir, "proj");
    if (!made)
      return std::move(made).error();
    m_archive = std::move(made).value();
    return {};
  }
  // Valid only after a successful pack; m_archive is null until then.
  std::string archive() const { return m_archive->path(); }

  ScratchDir m_dir;
  ScopedEnv m_tmpdir;
  std::unique_ptr<PrivateTempFile> m_archive;
};

TEST_F(ArchiveTest, ExampleProject) {
  write_file(file("src/index.ts"), "export {}\n");
  write_file(file("package.json"), "{}\n");
  write_file(file("node_modules/x/index.js"), "module.exports = 1\n");
  write_file(file(".env"), "SECRET=1\n");
  write_file(file(".env.production"), "MODE=prod\n");
  write_file(file(".next/cache/a"), "cached\n");

  auto packed = pack(project());
  ASSERT_TRUE(packed) << packed.error().debug();

  std::vector<std::string> expected;
  // The walk keeps src/index.ts and package.json in listing order and drops node_modules, .env and
  // .next. Afterwards .env.production and .next/cache are added: the first as a file, the second
  // as a directory entry with nothing under it.
  for (const std::string& name : listing_order(project())) {
    if (name == "src")
      expected.push_back("- src/index.ts");
    else if (name == "package.json")
      expected.push_back("- package.json");
  }
  expected.push_back("- .env.production");
  expected.push_back("d .next/cache/");
  EXPECT_EQ(tar_listing(archive()), expected);

  nlohmann::json listing = python_members(m_dir, archive());
  std::vector<std::string> names;
  // Turns a tar line into Python's form: drop the type letter and its blank, then drop the
  // trailing slash of a directory. For example "d .next/cache/" becomes ".next/cache" before
  // hexing.
  for (std::string entry : expected) {
    entry = entry.substr(2);
    if (entry.back() == '/')
      entry.pop_back();
    names.push_back(hex(entry));
  }
  EXPECT_EQ(python_names(listing), names);
  // GNU format, and the directory entry is alone.
  EXPECT_EQ(listing["magic"], hex(std::string("ustar  \0", 8)));
  EXPECT_EQ(listing["members"].back()["type"], "5");
  // The directory entry is last, so the entry just before it is .env.production.
  EXPECT_EQ(listing["members"][names.size() - 2]["data"], hex("MODE=prod\n"));
}

TEST_F(ArchiveTest, WalkFollowsListingOrderAndSkipsExcludedNames) {
  for (const char* name :
       {"b.ts", "a.ts", "src/distance.ts", "src/targeting.ts", "build.rs",
        "scripts/rebuild.sh", "Build/app.js", "DIST/x", "dist/bundle.js",
        "build/out.js", "target/debug/app", "apps/web/.next/x",
        "apps/web/.env.production", "logs/server.log", ".gitignore",
        ".github/workflows/ci.yml", "config/.env.test", "caf\xe9.ts",
        "\xff.log"})
    write_file(file(name), name);
  // An empty directory yields no entry: visit descends into it but adds nothing, which the count
  // of nine confirms.
  mkdir(file("empty").c_str(), 0755);

  ASSERT_TRUE(pack(project()));

  std::vector<std::string> expected;
  // Exclusion is by whole relative path and is case sensitive: build.rs, Build/app.js and DIST/x
  // stay, while dist, build and target go.
  const auto kept = [](const std::string& relative) {
    for (const char* skipped :
         {"dist", "build", "target", "apps/web/.next",
          "apps/web/.env.production", "logs/server.log", ".gitignore",
          ".github", "config/.env.test", "\xff.log"})
      if (relative == skipped)
        return false;
    return true;
  };
  // What the walk should give, from the system's own listing order.
  const auto visit = [&](const auto& self,
                         const std::string& relative) -> void {
    std::string dir = relative.empty() ? project() : file(relative);
    for (const std::string& name : listing_order(dir)) {
      std::string child = relative.empty() ? name : relative + "/" + name;
      if (!kept(child))
        continue;
      struct stat st;
      ASSERT_EQ(stat(file(child).c_str(), &st), 0);
      if (S_ISDIR(st.st_mode))
        self(self, child);
      else
        expected.push_back(hex(child));
    }
  };
  visit(visit, "");
  EXPECT_EQ(python_names(python_members(m_dir, archive())), expected);
  // Nine entries: b.ts, a.ts, the two under src, build.rs, scripts/rebuild.sh, Build/app.js,
  // DIST/x and caf\xe9.ts. The count stops kept() and the expectation from agreeing on too short a
  // list.
  EXPECT_EQ(expected.size(), 9u);
}

// Names are relative to the project directory however its path is spelled.
TEST_F(ArchiveTest, NamesAreRelativeToTheProjectDirectory) {
  write_file(file("src/app/page.tsx"), "page\n");
  write_file(file(".env.production"), "E=1\n");
  // A trailing slash must yield the same names, with no leading directory or doubled slash.
  for (const std::string& dir : {project(), project() + "/"}) {
    SCOPED_TRACE(dir);
    ASSERT_TRUE(pack(dir));
    EXPECT_EQ(run("tar -tzf " + archive()).out,
              "src/app/page.tsx\n.env.production\n");
  }
  {
    // The working directory changes only for this pack. tar runs afterwards, and it needs only the
    // archive's absolute path.
    ScopedWorkingDir in_project(project());
    ASSERT_TRUE(pack("."));
  }
  EXPECT_EQ(run("tar -tzf " + archive()).out,
            "src/app/page.tsx\n.env.production\n");
}

TEST_F(ArchiveTest, EntriesCarryTheFileSystemMetadata) {
  write_file(file("run.sh"), "#!/bin/sh\n");
  // Uncommon modes, so a match cannot come from default permissions.
  chmod(file("run.sh").c_str(), 0751);
  write_file(file("secret.txt"), "s");
  chmod(file("secret.txt").c_str(), 0600);
  // A fixed past time, so a matching mtime cannot come from the moment the file was packed.
  struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
  utimes(file("secret.txt").c_str(), times);

  ASSERT_TRUE(pack(project()));
  nlohmann::json members = python_members(m_dir, archive())["members"];
  ASSERT_EQ(members.size(), 2u);
  for (const auto& m : members) {
    std::string name = m["name"];
    std::string path =
        name == hex("run.sh") ? file("run.sh") : file("secret.txt");
    SCOPED_TRACE(path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits that
    // stat adds.
    EXPECT_EQ(m["mode"], st.st_mode & 07777);
    EXPECT_EQ(m["uid"], st.st_uid);
    EXPECT_EQ(m["gid"], st.st_gid);
    EXPECT_EQ(m["mtime"], st.st_mtime);
    EXPECT_EQ(m["type"], "0");
  }
}

TEST_F(ArchiveTest, LargeFileAndLongNameSurviveGnuTar) {
  // Six MiB plus 4321 bytes, which is not a multiple of the 512-byte block, so the last block must
  // be padded. The long name is 70+1+80+4 = 155 bytes, past the 100-byte ustar name field.
  std::string big = mixed_data(6 * (1 << 20) + 4321, 42);
  std::string long_name =
      std::string(70, 'a') + "/" + std::string(80, 'b') + ".txt";
  ASSERT_GT(long_name.size(), 100u);
  write_file(file("assets/big.bin"), big);
  write_file(file(long_name), "long\n");

  ASSERT_TRUE(pack(project()));
  EXPECT_EQ(run("gzip -t " + archive()).status, 0);
  std::string out = m_dir / "out";
  mkdir(out.c_str(), 0755);
  ASSERT_EQ(run("tar -xzf " + archive() + " -C " + out).status, 0);
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print megabytes of data.
  EXPECT_TRUE(contents_of(out + "/assets/big.bin") == big);
  EXPECT_EQ(contents_of(out + "/" + long_name), "long\n");
  // The long name went through a GNU long-name entry.
  EXPECT_EQ(run("gunzip -c " + archive() + " | grep -c '././@LongLink'").out,
            "1\n");
}

TEST_F(ArchiveTest, LinksAreFollowed) {
  write_file(m_dir / "outside/target.txt", "target contents\n");
  write_file(m_dir / "outside/dir/inner.txt", "inner\n");
  // One relative link and one absolute link, both pointing outside the project.
  ASSERT_EQ(symlink("../outside/target.txt", file("link.txt").c_str()), 0);
  ASSERT_EQ(symlink((m_dir / "outside/dir").c_str(), file("linkdir").c_str()),
            0);

  ASSERT_TRUE(pack(project()));
  nlohmann::json members = python_members(m_dir, archive())["members"];
  std::map<std::string, nlohmann::json> by_name;
  for (const auto& m : members)
    by_name[m["name"]] = m;
  // Two entries and no link entries: link.txt is stored as a regular file, and linkdir's file
  // appears under the link's name.
  ASSERT_EQ(by_name.size(), 2u);
  EXPECT_EQ(by_name[hex("link.txt")]["type"], "0");
  EXPECT_EQ(by_name[hex("link.txt")]["data"], hex("target contents\n"));
  EXPECT_EQ(by_name[hex("linkdir/inner.txt")]["data"], hex("inner\n"));
}

TEST_F(ArchiveTest, PutBacksThroughLinksAndOnlyAtTheTop) {
  write_file(m_dir / "outside/env", "E=1\n");
  ASSERT_EQ(
      symlink((m_dir / "outside/env").c_str(), file(".env.production").c_str()),
      0);
  // .next/cache here is a regular file, and it is added as one.
  write_file(file(".next/cache"), "a file, not a directory\n");
  // Copies nested below the top must be excluded like any other name, not added.
  write_file(file("apps/web/.env.production"), "nested\n");
  write_file(file("apps/web/.next/cache/x"), "nested\n");
  write_file(file("apps/web/page.tsx"), "page\n");

  ASSERT_TRUE(pack(project()));
  nlohmann::json members = python_members(m_dir, archive())["members"];
  // Walked entries come first, then the added .env.production (read through its link), then
  // .next/cache.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0]["name"], hex("apps/web/page.tsx"));
  EXPECT_EQ(members[1]["name"], hex(".env.production"));
  EXPECT_EQ(members[1]["data"], hex("E=1\n"));
  EXPECT_EQ(members[2]["name"], hex(".next/cache"));
  EXPECT_EQ(members[2]["type"], "0");
}

TEST_F(ArchiveTest, BrokenPutBackIsSkipped) {
  // Unlike a broken link met during the walk, which fails the pack, a dangling .env.production is
  // simply left out.
  ASSERT_EQ(symlink("missing", file(".env.production").c_str()), 0);
  ASSERT_TRUE(pack(project()));
  EXPECT_TRUE(python_members(m_dir, archive())["members"].empty());
}

TEST_F(ArchiveTest, EmptyProjectGivesAValidArchive) {
  ASSERT_TRUE(pack(project()));
  EXPECT_EQ(run("gzip -t " + archive()).status, 0);
  CommandResult listing = run("tar -tzf " + archive());
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.out, "");
  EXPECT_TRUE(python_members(m_dir, archive())["members"].empty());
}

// A failed run still ends both streams: the archive holds the entries met
// before the failure and is valid.
TEST_F(ArchiveTest, FailuresCarryTheirTextsAndLeaveAClosedArchive) {
  // Each case makes the bad entry at `path` and gives the exact error text expected for it. The
  // texts use strerror, so the platform's wording matches.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::function<std::string(const std::string& path)> text;
  };
  const Case cases[] = {
      {"broken link",
       [](const std::string& path) {
         ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
       },
       [](const std::string& path) {
         return std::string(std::strerror(ENOENT)) +
                " when getting metadata for " + path;
       }},
      {"socket",
       [](const std::string& path) {
         // bind leaves a socket file at the path, and it stays after the descriptor is closed.
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, path.c_str());
         ASSERT_EQ(
             bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
             0);
         close(fd);
       },
       [](const std::string& path) {
         return path + ": socket can not be archived";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScopedEnv tmpdir("TMPDIR", dir / "tmp");
    mkdir((dir / "tmp").c_str(), 0755);
    std::string project = dir / "p";
    write_file(project + "/first/a.txt", "a\n");
    // The bad entry sits in first/z, so whether a.txt is written before the failure depends on the
    // listing order of first.
    std::string bad = project + "/first/z/bad";
    make_parents(bad);
    c.make(bad);

    std::string gz = dir / "p.tar.gz";
    int fd = open(gz.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    Result<void> written = write_project_archive(fd, project, "p");
    close(fd);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), Error::Kind::Message);
    EXPECT_EQ(written.error().text(), c.text(bad));

    std::vector<std::string> order = listing_order(project + "/first");
    bool a_first = order.front() == "a.txt";
    EXPECT_EQ(run("gzip -t " + gz).status, 0);
    CommandResult listing = run("tar -tzf " + gz);
    EXPECT_EQ(listing.status, 0);
    // a.txt appears only if it was listed before z, which proves entries written before the
    // failure stay in the archive.
    EXPECT_EQ(listing.out, a_first ? "first/a.txt\n" : "");

    // The whole operation fails alike and leaves nothing behind.
    auto path = create_project_tar_gz(project, "p");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().text(), c.text(bad));
    // The failed create must leave the temporary directory empty.
    EXPECT_EQ(listing_order(dir / "tmp"), std::vector<std::string>());
  }
}

TEST_F(ArchiveTest, LinkLoopFailsWhenTheSystemRefusesThePath) {
  write_file(file("a.txt"), "a\n");
  // "loop" points back at the project, so the walk sees loop/loop/... until the system refuses the
  // path with ELOOP or ENAMETOOLONG. Which one depends on the system, so either is accepted.
  ASSERT_EQ(symlink(".", file("loop").c_str()), 0);
  auto path = create_project_tar_gz(project(), "proj");
  ASSERT_FALSE(path);
  std::string text = path.error().text();
  EXPECT_TRUE(text.find(std::strerror(ELOOP)) != std::string::npos ||
              text.find(std::strerror(ENAMETOOLONG)) != std::string::npos)
      << text;
}

// The archive is alone in a directory of its own, readable by its owner
// only, and both go with the handle.
TEST_F(ArchiveTest, ArchiveIsPrivateWhileItExists) {
  write_file(file("a.txt"), "a\n");
  // With umask 0, the 0600 and 0700 checked below must come from the packer's own modes. The mask
  // is restored right after.
  mode_t old_mask = umask(0);
  auto made = create_project_tar_gz(project(), "proj");
  umask(old_mask);
  ASSERT_TRUE(made) << made.error().debug();
  const PrivateTempFile& archive = **made;
  EXPECT_EQ(archive.path(), archive.dir() + "/proj.tar.gz");
  EXPECT_EQ(parent(archive.dir()), tmp());
  EXPECT_EQ(listing_order(archive.dir()),
            std::vector<std::string>{"proj.tar.gz"});
  struct stat st;
  ASSERT_EQ(stat(archive.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(archive.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  EXPECT_EQ(run("tar -tzf " + archive.path()).out, "a.txt\n");
  // The gzip header still names the tar stream after the project.
  std::string header = contents_of(archive.path()).substr(0, 19);
  // In the gzip header, byte 3 is the flag byte and 0x08 marks a stored file name. The name starts
  // after the ten fixed bytes, so 10 + 9 bytes of "proj.tar\0" make the 19 read.
  EXPECT_EQ(header[3], '\x08');
  EXPECT_EQ(header.substr(10), std::string("proj.tar\0", 9));

  made->reset();
  EXPECT_EQ(listing_order(tmp()), std::vector<std::string>());
}

// What another user put at the archive's old, predictable path is neither
// followed nor written.
TEST_F(ArchiveTest, NamesPlantedInTheTempDirAreLeftAlone) {
  write_file(file("a.txt"), "a\n");
  std::string victim = m_dir / "victim";
  write_file(victim, "precious\n");
  // The archive goes into a new private directory (see the test above), so the link planted at
  // tmp()/proj.tar.gz is never opened.
  ASSERT_EQ(symlink(victim.c_str(), (tmp() + "/proj.tar.gz").c_str()), 0);
  ASSERT_TRUE(pack(project()));
  EXPECT_EQ(contents_of(victim), "precious\n");
  EXPECT_EQ(run("tar -tzf " + archive()).out, "a.txt\n");
}

TEST_F(ArchiveTest, TempDirThatIsEmptyOrNotUtf8CountsAsUnset) {
  write_file(file("a.txt"), "a\n");
  for (std::string value : {m_dir / "tmp\xff", std::string()}) {
    ScopedEnv tmpdir("TMPDIR", value);
    auto made = create_project_tar_gz(project(), "proj");
    ASSERT_TRUE(made) << made.error().debug();
#ifdef __APPLE__
    char dir[PATH_MAX];
    // On this platform the user's temp directory is reported with a trailing slash, hence the "/"
    // added to parent.
    ASSERT_GT(confstr(_CS_DARWIN_USER_TEMP_DIR, dir, sizeof dir), 0u);
    EXPECT_EQ(parent((*made)->dir()) + "/", std::string(dir));
#else
    EXPECT_EQ(parent((*made)->dir()), "/tmp");
#endif
  }
}

TEST_F(ArchiveTest, MissingTempDirIsAnOsError) {
  // A TMPDIR that is set but does not exist is not replaced with a fallback; it fails with ENOENT.
  ScopedEnv tmpdir("TMPDIR", m_dir / "no/such/dir");
  auto path = create_project_tar_gz(project(), "proj");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::Os);
  EXPECT_EQ(path.error().code(), ENOENT);
}

TEST_F(ArchiveTest, WriteFailureIsReportedFromTheTarWriter) {
  write_file(file("big.bin"), mixed_data(3 << 20, 5));
  int fd = open((m_dir / "out.tar.gz").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  auto gzip = GzipWriter::open(fd, "out.tar", 2, 65536);
  ASSERT_TRUE(gzip);
  // Writes break only after both writers are open. Whatever reaches fd from then on, through the
  // entries or the closing blocks, fails.
  BreakWrites broken(fd);
  auto tar = TarWriter::open(**gzip);
  ASSERT_TRUE(tar);

  // The project is walked with itself as the root. If the adding gets through, close must report
  // the failure; either way it must be the EPIPE from the broken descriptor.
  Result<void> added = add_dir_contents(**tar, project(), project());
  if (added)
    added = (*tar)->close();
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), Error::Kind::Os);
  EXPECT_EQ(added.error().code(), EPIPE);
  close(fd);
}

// The header carries the size it was given: a file that ends before it
// fails the archive by name, one that goes on is cut there. Either way the
// streams still end in a valid archive.
TEST_F(ArchiveTest, FileSizeInTheHeaderIsWhatIsRead) {
  const std::string data = mixed_data(300 * 1024, 9);
  write_file(file("a.bin"), data);
  struct stat st;
  ASSERT_EQ(stat(file("a.bin").c_str(), &st), 0);
  const std::string changed = file("a.bin") + ": file changed as we read it";
  struct Case {
    off_t size;
    const char* error; // nothing when the entry is written
  };
  // Sizes past the real 300 KiB make the file end early and fail by name. One byte short cuts the
  // entry to st_size-1 bytes.
  const Case cases[] = {
      {st.st_size + 1, changed.c_str()},
      {st.st_size * 2, changed.c_str()},
      {st.st_size - 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string gz = m_dir / "out.tar.gz";
    int fd = open(gz.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto gzip = GzipWriter::open(fd, "out.tar");
    ASSERT_TRUE(gzip);
    auto tar = TarWriter::open(**gzip);
    ASSERT_TRUE(tar);
    // A copy of the real stat with only the size changed, so mode, owner and times still match the
    // file.
    struct stat header = st;
    header.st_size = c.size;
    Result<void> appended = (*tar)->append(file("a.bin"), header, "a.bin");
    // close and finish must succeed even after a failed append, which is what leaves a valid
    // archive in every case.
    EXPECT_TRUE((*tar)->close());
    EXPECT_TRUE((*gzip)->finish());
    close(fd);

    if (c.error) {
      ASSERT_FALSE(appended);
      EXPECT_EQ(appended.error().kind(), Error::Kind::Message);
      EXPECT_EQ(appended.error().text(), c.error);
    } else {
      EXPECT_TRUE(appended);
      std::string out = m_dir / "out";
      mkdir(out.c_str(), 0755);
      ASSERT_EQ(run("tar -xzf " + gz + " -C " + out).status, 0);
      EXPECT_TRUE(contents_of(out + "/a.bin") ==
                  data.substr(0, static_cast<size_t>(c.size)));
    }
    EXPECT_EQ(run("gzip -t " + gz).status, 0);
    // The header was written in every case, so tar lists a.bin even when the append failed.
    EXPECT_EQ(run("tar -tzf " + gz).out, "a.bin\n");
  }
}

TEST_F(ArchiveTest, ProgressCountsEntriesAndBytes) {
  write_file(file("src/a.ts"), std::string(70000, 'a'));
  write_file(file("b.bin"), mixed_data(3 << 20, 4));
  write_file(file("node_modules/x.js"), "left out\n");
  write_file(file(".env.production"), "E=1\n");
  int fd = open((m_dir / "out.tar.gz").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  PackingProgress progress;
  ASSERT_TRUE(write_project_archive(fd, project(), "proj", &progress));
  close(fd);
  // Three files: src/a.ts, b.bin and .env.production, with node_modules left out. bytes counts
  // only their contents: 70000 + 3 MiB + 4 for "E=1\n", no header or padding.
  EXPECT_EQ(progress.files, 3u);
  EXPECT_EQ(progress.bytes, 70000u + (3u << 20) + 4u);
}

// Asked to stop, the packing ends before the next entry or the next piece of
// a file, however much is left, and still ends both streams.
TEST_F(ArchiveTest, StopRequestEndsThePacking) {
  write_file(file("a.txt"), "a\n");
  // Far more than could be packed while the test runs: a file of a tebibyte
  // with nothing stored in it.
  std::string huge = file("huge.bin");
  write_file(huge, "");
  // The file is sparse: 1 TiB long with nothing stored in it.
  ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 40), 0);
  std::string gz = m_dir / "out.tar.gz";

  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    int fd = open(gz.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    PackingProgress progress;
    // When at_once is true, stop is set before the thread starts, so no entry may be counted.
    progress.stop = at_once;
    Result<void> packed;
    std::thread packing([&] {
      packed = write_project_archive(fd, project(), "proj", &progress);
    });
    if (!at_once) {
      // Busy-waits until the packing has read some content, so the stop lands in the middle of the
      // walk.
      while (progress.bytes == 0)
        std::this_thread::yield();
      progress.stop = true;
    }
    packing.join();
    close(fd);
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error().kind(), Error::Kind::Os);
    EXPECT_EQ(packed.error().code(), ECANCELED);
    if (at_once) {
      EXPECT_EQ(progress.files, 0u);
    }
    // Stopping midway means far less than the huge file was counted, which shows the stop is
    // checked between pieces of a file.
    EXPECT_LT(progress.bytes, uint64_t{1} << 40);
    EXPECT_EQ(run("gzip -t " + gz).status, 0);
  }
}

} // namespace
} // namespace orvanta
