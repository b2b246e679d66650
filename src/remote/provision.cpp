/*
 * Maps the server's `uname -m` to a build target and puts the server tool at server_tool_path on
 * the server. With ORVANTA_DEV set, a local build found through local_builds is copied up with
 * scp. Otherwise, or when no local build exists, the server runs download_command with the
 * download architecture of the target. look_up searches the three Pair tables in order.
 */
#include "remote/provision.h"

#include "build_settings.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/utf8.h"
#include "remote/server_tool.h"
#include "remote/ssh.h"

namespace orvanta {

namespace {

struct Pair {
  std::string_view from;
  std::string_view to;
};

constexpr Pair machines[] = {
    {"x86_64", "x86_64-unknown-linux-musl"},
    {"aarch64", "aarch64-unknown-linux-musl"},
    {"arm64", "aarch64-unknown-linux-musl"},
    {"armv7l", "armv7-unknown-linux-musleabihf"},
};

// armv7-unknown-linux-musleabihf is in neither this table nor local_builds, so
// upload_server_binary ends with "Unsupported target" for it.
constexpr Pair downloads[] = {
    {"x86_64-unknown-linux-musl", "amd64"},
    {"aarch64-unknown-linux-musl", "arm64"},
};

// A musl target's local build is looked for under the directory of the matching gnu triple.
constexpr Pair local_builds[] = {
    {"x86_64-unknown-linux-musl", "x86_64-unknown-linux-gnu"},
    {"aarch64-unknown-linux-musl", "aarch64-unknown-linux-gnu"},
};

// The first pair whose from equals key wins, and a missing key gives nothing.
template <size_t N>
std::optional<std::string> look_up(const Pair (&table)[N],
                                   std::string_view key) {
  for (const Pair& pair : table)
    if (pair.from == key)
      return std::string(pair.to);
  return std::nullopt;
}

} // namespace

std::optional<std::string> target_for_machine(std::string_view machine) {
  return look_up(machines, machine);
}

std::optional<std::string> download_arch(std::string_view target) {
  return look_up(downloads, target);
}

std::optional<std::string> find_local_server_binary(const std::string& target) {
  auto triple = look_up(local_builds, target);
  if (!triple)
    return std::nullopt;
  for (const char* profile : {"/release/", "/debug/"}) {
    std::string path =
        ORVANTA_DEV_BUILD_DIR + *triple + profile + "orvanta-server";
    if (path_exists(path))
      return path;
  }
  return std::nullopt;
}

std::string download_command(const std::string& base_url,
                             const std::string& arch,
                             const std::string& version) {
  std::string latest = base_url + "/api/download/server/linux-" + arch;
  std::string versioned = latest + "/" + version;
  std::string target = server_tool_path;
  // In sh, || and && bind equally from the left, so this runs as (versioned || latest) && chmod,
  // and chmod follows whichever download worked. curl -f turns an HTTP error into a failure, which
  // lets the fallback run.
  return "curl -fsSL " + versioned + " -o " + target + " || curl -fsSL " +
         latest + " -o " + target + " && chmod +x " + target;
}

Result<void> upload_server_binary(const Config& config) {
  TRY_ASSIGN(CapturedOutput detected, capture_ssh_command(config, "uname -m"));
  if (!detected.status.success())
    return Error::message("Failed to detect server architecture");
  // Trimming drops the newline that uname prints, and utf8_lossy keeps stray bytes from failing
  // the step.
  std::string machine(trim_unicode(utf8_lossy(detected.out)));
  print_line("🔍 Detected server architecture: " + machine);
  auto target = target_for_machine(machine);
  if (!target)
    return Error::message("Unsupported server architecture: " + machine);

  // Any value of ORVANTA_DEV, even an empty one, turns development mode on.
  if (env_var("ORVANTA_DEV")) {
    if (auto local = find_local_server_binary(*target)) {
      print_line("🔧 Development mode: Using local server binary: " + *local);
      TRY_ASSIGN(ExitStatus uploaded,
                 scp_upload(config, *local, server_tool_path));
      if (!uploaded.success())
        return Error::message("Failed to upload local server binary");
      // Whether chmod worked shows when the tool is run.
      TRY(run_ssh_command_quiet(config,
                                std::string("chmod +x ") + server_tool_path));
      print_line("✅ Local server binary uploaded and made executable");
      return {};
    }
    print_line("⚠️  Development mode enabled but no local binary found, "
               "falling back to remote download");
  }

  auto arch = download_arch(*target);
  if (!arch)
    return Error::message("Unsupported target: " + *target);
  // The server always fetches from the production address, also in
  // development mode.
  TRY_ASSIGN(
      ExitStatus downloaded,
      run_ssh_command_quiet(
          config, download_command(ORVANTA_RELEASE_URL, *arch, get_version())));
  if (!downloaded.success())
    return Error::message("Failed to download server binary on remote server");
  return {};
}

} // namespace orvanta
