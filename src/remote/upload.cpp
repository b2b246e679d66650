#include "remote/upload.h"

#include "archive/project_archive.h"
#include "remote/ssh.h"

#include <unistd.h>

namespace orvanta {

Result<void> upload_project_archive(const std::string& project_dir,
                                    const std::string& project_name,
                                    const Config& config) {
  std::string remote_dir = "/tmp/" + project_name;
  // A failed mkdir shows up as a failed copy below.
  auto made = run_ssh_command(config, "mkdir -p " + shell_quote(remote_dir));
  if (!made)
    return std::move(made).error();

  auto archive = create_project_tar_gz(project_dir, project_name);
  if (!archive)
    return std::move(archive).error();

  auto copied =
      scp_upload(config, *archive, remote_dir + "/" + project_name + ".tar.gz");
  ::unlink(archive->c_str());
  if (!copied)
    return std::move(copied).error();
  if (!copied->success())
    return Error::message("Failed to upload compressed archive");
  return {};
}

} // namespace orvanta
