#include "remote/upload.h"

#include "archive/project_archive.h"
#include "remote/ssh.h"

namespace orvanta {

Result<void> upload_project_archive(const std::string& project_dir,
                                    const std::string& project_name,
                                    const Config& config) {
  std::string remote_dir = "/tmp/" + project_name;
  // A failed mkdir shows up as a failed copy below.
  auto made = run_ssh_command(config, "mkdir -p " + shell_quote(remote_dir));
  if (!made)
    return std::move(made).error();

  auto created = create_project_tar_gz(project_dir, project_name);
  if (!created)
    return std::move(created).error();
  std::unique_ptr<PrivateTempFile> archive = std::move(created).value();

  auto copied = scp_upload(config, archive->path(),
                           remote_dir + "/" + project_name + ".tar.gz");
  archive.reset();
  if (!copied)
    return std::move(copied).error();
  if (!copied->success())
    return Error::message("Failed to upload compressed archive");
  return {};
}

} // namespace orvanta
