#include "remote/upload.h"

#include "archive/project_archive.h"
#include "remote/ssh.h"

namespace orvanta {

Result<void> upload_project_archive(const std::string& project_dir,
                                    const std::string& project_name,
                                    const Config& config) {
  std::string remote_dir = "/tmp/" + project_name;
  // A failed mkdir shows up as a failed copy below.
  TRY(run_ssh_command(config, "mkdir -p " + shell_quote(remote_dir)));

  TRY_ASSIGN(std::unique_ptr<PrivateTempFile> archive,
             create_project_tar_gz(project_dir, project_name));
  auto copied = scp_upload(config, archive->path(),
                           remote_dir + "/" + project_name + ".tar.gz");
  archive.reset();
  TRY_ASSIGN(ExitStatus status, std::move(copied));
  if (!status.success())
    return Error::message("Failed to upload compressed archive");
  return {};
}

} // namespace orvanta
