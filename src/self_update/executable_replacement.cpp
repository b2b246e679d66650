#include "self_update/executable_replacement.h"

#include "config/config.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "self_update/executable.h"
#include "self_update/http_client.h"
#include "self_update/update.h"

#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanta {

namespace {

// The executables that the release service offers are built for this one
// platform. Builds for others ask for it too: the header check below keeps
// them from installing what they cannot run.
constexpr const char* platform = "darwin-amd64";

// The first bytes of every executable of the platform this program was built
// for, and its name in messages.
#ifdef __APPLE__
// Mach-O 64-bit, its magic number as a little-endian machine stores it.
constexpr std::string_view executable_magic = "\xcf\xfa\xed\xfe";
constexpr const char* executable_kind = "a Mach-O 64-bit executable";
#else
constexpr std::string_view executable_magic = "\177ELF";
constexpr const char* executable_kind = "an ELF executable";
#endif

Error download_failed(const std::string& what) {
  return Error::message("Failed to download update: " + what);
}

// Only a download that arrived whole and can run here may take the
// executable's place: an empty answer, a body cut short or an error page
// sent with a success status would leave the user without a working program.
Result<void> check_download(const HttpResponse& response) {
  if (response.body_error)
    return download_failed(response.body_error->text());
  if (response.body.empty())
    return download_failed("the download is empty");
  if (!std::string_view(response.body).starts_with(executable_magic))
    return download_failed(std::string("the download is not ") +
                           executable_kind);
  return {};
}

} // namespace

Result<void> update_binary() {
  Replacement replacement;
  return update_binary(replacement);
}

Result<void> update_binary(Replacement& replacement) {
  print_line("Starting update...");
  const std::string url = get_base_url() + "/api/download/" + platform;
  TRY_ASSIGN(HttpResponse response, http_get(url));
  print_line("Downloading binary from: " + url);
  if (response.status < 200 || response.status > 299)
    return download_failed(
        std::to_string(response.status) +
        (response.reason.empty() ? "" : " " + response.reason));
  TRY(check_download(response));

  TRY_ASSIGN(std::string executable, executable_path());
  const std::string download = executable + ".new";
  TRY(write_file_synced(download, response.body));
  if (::chmod(download.c_str(), 0755) != 0)
    return Error::last_os();
  return perform_binary_replacement(download, replacement);
}

Result<void> perform_binary_replacement(const std::string& download_path,
                                        Replacement& replacement) {
  print_line("Updating binary...");
  TRY_ASSIGN(std::string executable, executable_path());
  return replace_executable_at(executable, download_path, replacement);
}

Result<void> restore_backup() {
  print_line("Attempting to restore from backup...");
  TRY_ASSIGN(std::string executable, executable_path());
  return restore_backup_at(executable);
}

Result<void> replace_executable_at(const std::string& executable,
                                   const std::string& download_path,
                                   Replacement& replacement) {
  std::vector<std::string> arguments;
  if (replacement.run_again) {
    TRY_ASSIGN(arguments, own_arguments());
  }

  if (path_exists(executable)) {
    const std::string backup = executable + ".backup";
    TRY(copy_file(executable, backup));
    replacement.backup_made = true;
    print_line("Created backup at: " + backup);
  }
  // A running executable cannot be rewritten in place; a new file renamed
  // over it leaves the running one untouched and is never seen half written.
  TRY(rename_synced(download_path, executable));
  print_line("Updated successfully.");

  if (!replacement.run_again)
    return {};
  return replace_process(executable, arguments);
}

Result<void> restore_backup_at(const std::string& executable) {
  TRY(copy_into_place(executable + ".backup", executable));
  print_line("Restored from backup successfully.");
  return {};
}

} // namespace orvanta
