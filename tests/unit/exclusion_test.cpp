#include "archive/exclusion.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Exclusion, PathsKeptAndSkipped) {
  struct Case {
    std::string_view path;
    bool excluded;
  };
  const Case cases[] = {
      // Folders by exact name, at any depth, with everything below them.
      {"node_modules", true},
      {"packages/ui/node_modules/react/index.js", true},
      {"target/debug/app", true},
      {"dist/index.html", true},
      {"apps/web/.next/server.js", true},
      {"build", true},
      {"build/app.js", true},
      // Names that only contain a folder name are the user's own files.
      {"src/distance.ts", false},
      {"src/targeting.ts", false},
      {"scripts/rebuild.sh", false},
      {"build.rs", false},
      {"docs/distribution.md", false},
      {"src/builder.ts", false},
      {"my_node_modules/x.js", false},
      {"next/page.tsx", false},
      {".nextrc", false},
      // Version control and environment files by prefix.
      {".git", true},
      {".git/HEAD", true},
      {".gitignore", true},
      {".github/workflows/ci.yml", true},
      {".env", true},
      {".env.local", true},
      {".envrc", true},
      {"config/.env.test", true},
      {"src/git.ts", false},
      {"docs/my.env", false},
      {"src/.environment-notes", true},
      // Logs by suffix, directories too.
      {"npm-debug.log", true},
      {"logs/server.log", true},
      {"old.log/notes.txt", true},
      {"logs/server.log.1", false},
      {"src/catalog.ts", false},
      // Case-sensitive.
      {"Build/app.js", false},
      {"DIST/x", false},
      {"Node_Modules/x", false},
      {".GIT/config", false},
      {"server.LOG", false},
      // Names are bytes, not text.
      {"src/caf\xe9.ts", false},
      {"\xff\xfe.log", true},
      {"\xff/dist/x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(is_excluded_path(c.path), c.excluded);
  }
}

} // namespace
} // namespace orvanta
