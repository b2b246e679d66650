/*
 * Compares this build's version with the one the release service reports and, after two
 * confirmations, replaces the executable. get_latest_version fetches the body; check_and_update
 * strips leading "v"s from both versions, parses them and compares them with is_newer. Only a
 * strictly newer latest version leads to the prompts and then to update_binary. On a failed
 * replacement it prints the error, restores a backup if one was made, and returns the replacement
 * error.
 */
#include "self_update/update.h"

#include "config/config.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/utf8.h"
#include "self_update/executable_replacement.h"
#include "self_update/http_client.h"
#include "self_update/version.h"

#include <string_view>

namespace orvanta {

namespace {

// Removes every leading "v", not just one: "vv1.2" becomes "1.2".
std::string_view strip_leading_v(std::string_view text) {
  while (text.starts_with('v'))
    text.remove_prefix(1);
  return text;
}

// Whether the user says yes to `question`.
Result<bool> confirm(std::string_view question) {
  TRY_ASSIGN(std::string answer, ask(std::string(question) + "\n"));
  // Only the exact answer "y" accepts; "Y", "yes" or " y" all cancel.
  if (answer == "y")
    return true;
  print_line("Update cancelled!");
  return false;
}

} // namespace

Result<std::string> get_latest_version() {
  TRY_ASSIGN(HttpResponse response, http_get(get_base_url() + "/api/latest"));
  // The status is not checked: only a body that ended short or could not be read fails here.
  if (response.body_error)
    return std::move(*response.body_error);
  return utf8_lossy(response.body);
}

Result<void> check_and_update() {
  const std::string current = get_version();
  TRY_ASSIGN(const std::string latest, get_latest_version());

  auto current_version = parse_version(strip_leading_v(current));
  // A malformed version prints an error but still returns success, so the caller carries on.
  if (!current_version) {
    print_error_line("Error: Invalid current version format");
    return {};
  }
  // Only the latest version is trimmed, since the service's body may end with a line break.
  auto latest_version = parse_version(trim_unicode(strip_leading_v(latest)));
  if (!latest_version) {
    print_error_line("Error: Invalid latest version format");
    return {};
  }
  // An equal or older latest version ends silently.
  if (!is_newer(*latest_version, *current_version))
    return {};

  // The body as it came, a line break or a "v" included.
  const std::string announcement =
      "Update available " + current + " -> " + latest + "!";
  print_line(announcement);
  TRY_ASSIGN(bool update, confirm("Do you want to update? (y/n)"));
  if (!update)
    return {};
  print_line(
      "It is recommended to use homebrew to install and update the binary.");
  TRY_ASSIGN(update, confirm("Do you want to continue with the binary "
                             "replacement anyway? (y/n/q)"));
  if (!update)
    return {};

  Replacement replacement{.run_again = true};
  auto updated = update_binary(replacement);
  if (updated)
    return {};
  Error error = std::move(updated).error();
  print_error_line("Update failed: " + error.text());
  // The backup is restored only when update_binary recorded one; if the restore fails, its error
  // is returned instead of the update's.
  if (replacement.backup_made)
    TRY(restore_backup());
  return error;
}

} // namespace orvanta
