#include "shell/gtk/private_folder.h"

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
  struct stat status{};
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
    return fail(folder.string() + " is not this user's own folder");
  if ((status.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
    return fail("cannot restrict " + folder.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace plenovar::shell::gtk
