#include "shell/gtk/web_process_extension.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <glib.h>

#include "navigation_guard_extension_bytes.h"
#include "platform/fs/outside_files.h"

namespace plenovar::shell::gtk {

namespace {

std::string digest_prefix(std::string_view bytes) {
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string prefix(digest, 16);
  g_free(digest);
  return prefix;
}

// The engine runs whatever this folder holds: it must be this user's alone.
bool private_folder(const std::filesystem::path& folder) {
  struct stat status{};
  return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

}  // namespace

Result<std::filesystem::path> install_web_process_extension(const std::filesystem::path& base,
                                                            std::string_view bytes) {
  g_mkdir_with_parents(base.c_str(), 0700);
  auto folder = base / ("plenovar-cloud-web-extension-" + digest_prefix(bytes));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + folder.string() + ": " + std::strerror(errno));
  if (!private_folder(folder)) return fail(folder.string() + " is not this user's own folder");
  auto file = folder / "navigation-guard.so";
  // Only a regular file of exactly these bytes is kept: what is under the
  // name is read unfollowed, without waiting and no further than that, so a
  // FIFO there cannot hold the start; anything else is written anew.
  if (auto existing = platform::read_outside_file(file, bytes.size()); existing && *existing == bytes)
    return folder;
  GError* error = nullptr;
  if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return fail(message);
  }
  return folder;
}

Result<std::filesystem::path> install_web_process_extension() {
  return install_web_process_extension(g_get_user_runtime_dir(),
                                       embedded::navigation_guard_extension_so);
}

}  // namespace plenovar::shell::gtk
