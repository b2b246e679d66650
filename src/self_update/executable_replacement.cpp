#include "config/config.h"
#include "platform/files.h"
#include "self_update/executable.h"
#include "self_update/http_client.h"
#include "self_update/update.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanta {

namespace {

// The executables that the release service offers are built for this one
// platform.
constexpr const char* platform = "darwin-amd64";

// Replaces this process by `path` with `arguments`, the same standard
// streams and environment. Returns only when that fails.
Error run_again(const std::string& path,
                const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  ::execv(path.c_str(), argv.data());
  return Error::last_os();
}

} // namespace

Result<void> update_binary() {
  Replacement replacement;
  return update_binary(replacement);
}

Result<void> update_binary(Replacement& replacement) {
  std::puts("Starting update...");
  const std::string url = get_base_url() + "/api/download/" + platform;
  auto response = http_get(url);
  if (!response)
    return std::move(response).error();
  std::printf("Downloading binary from: %s\n", url.c_str());
  if (response->status < 200 || response->status > 299)
    return Error::message(
        "Failed to download update: " + std::to_string(response->status) +
        (response->reason.empty() ? "" : " " + response->reason));

  auto executable = executable_path();
  if (!executable)
    return std::move(executable).error();
  const std::string download = *executable + ".new";
  TRY(write_file_synced(download, response->body));
  if (::chmod(download.c_str(), 0755) != 0)
    return Error::last_os();
  return perform_binary_replacement(download, replacement);
}

Result<void> perform_binary_replacement(const std::string& download_path,
                                        Replacement& replacement) {
  std::puts("Updating binary...");
  auto executable = executable_path();
  if (!executable)
    return std::move(executable).error();
  std::vector<std::string> arguments;
  if (replacement.run_again) {
    auto own = own_arguments();
    if (!own)
      return std::move(own).error();
    arguments = std::move(*own);
  }

  if (path_exists(*executable)) {
    const std::string backup = *executable + ".backup";
    TRY(copy_file(*executable, backup));
    replacement.backup_made = true;
    std::printf("Created backup at: %s\n", backup.c_str());
  }
  // A running executable cannot be rewritten in place; a new file renamed
  // over it leaves the running one untouched and is never seen half written.
  TRY(rename_synced(download_path, *executable));
  std::puts("Updated successfully.");

  if (!replacement.run_again)
    return {};
  return run_again(*executable, arguments);
}

} // namespace orvanta
