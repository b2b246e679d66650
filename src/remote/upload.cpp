/*
 * Creates the per-project directory under /tmp on the server over ssh, then copies the archive
 * into it with scp, so make_upload_dir has to run first.
 */
#include "remote/upload.h"

#include "remote/ssh.h"

namespace orvanta {

namespace {

std::string upload_dir(const std::string& project_name) {
  return "/tmp/" + project_name;
}

} // namespace

Result<void> make_upload_dir(const std::string& project_name,
                             const Config& config) {
  TRY(run_ssh_command(config,
                      "mkdir -p " + shell_quote(upload_dir(project_name))));
  return {};
}

Result<void> upload_project_archive(std::unique_ptr<PrivateTempFile> archive,
                                    const std::string& project_name,
                                    const Config& config) {
  auto copied =
      scp_upload(config, archive->path(),
                 upload_dir(project_name) + "/" + project_name + ".tar.gz");
  // The archive is released right after the copy, before its result is checked, so the local file
  // is gone on every path out.
  archive.reset();
  TRY_ASSIGN(ExitStatus status, std::move(copied));
  if (!status.success())
    return Error::message("Failed to upload compressed archive");
  return {};
}

} // namespace orvanta
