#pragma once

#include "platform/error.h"

#include <string>

namespace orvanta {

class TarWriter;

// Packs the project directory into "<temp dir>/<project_name>.tar.gz" and
// returns that path (invalid UTF-8 replaced by U+FFFD). The temp dir is
// TMPDIR, else the per-user temporary directory, else /tmp. The archive holds
// the files under the project directory except the excluded names, then
// ".env.production" and ".next/cache" (a lone directory entry) when they are
// directly in the project directory. On failure the file is left holding
// what was written so far, with the tar and gzip streams properly ended.
Result<std::string> create_project_tar_gz(const std::string& project_dir,
                                          const std::string& project_name);

// Adds the files under `dir`, which is `base` or lies below it, to `tar` in
// directory-listing order, named relative to `base`. Links are followed;
// directories are entered but get no entry of their own; excluded names are
// skipped with everything below them.
Result<void> add_dir_contents(TarWriter& tar, const std::string& dir,
                              const std::string& base);

} // namespace orvanta
