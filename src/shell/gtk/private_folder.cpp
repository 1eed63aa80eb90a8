#include "shell/gtk/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <glib.h>

namespace plenovar::shell::gtk {

Status make_private_folder(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.parent_path().c_str(), 0700) != 0 ||
      (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST))
    return fail("cannot create " + folder.string() + ": " + std::strerror(errno));
  // Judged and tightened through one handle, so that a link put in its place
  // meanwhile is neither followed nor changed.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status{};
  if (fd < 0 || fstat(fd, &status) != 0 || status.st_uid != geteuid()) {
    if (fd >= 0) close(fd);
    return fail(folder.string() + " is not this user's own folder");
  }
  bool restricted = (status.st_mode & 077) == 0 || fchmod(fd, 0700) == 0;
  int error = errno;
  close(fd);
  if (!restricted) return fail("cannot restrict " + folder.string() + ": " + std::strerror(error));
  return {};
}

}  // namespace plenovar::shell::gtk
