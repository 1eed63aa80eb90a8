#include "runtime/preparer_lock.h"

#include "app/runtime_lock.h"
#include "platform/fs/files.h"
#include "runtime/download.h"

namespace plenovar::runtime {

namespace fs = std::filesystem;

namespace {

// Both only while holding the lock: another preparer's folders are never
// touched.
void remove_unpack_folders(const fs::path& install_dir) {
  (void)platform::remove_tree(install_dir / "runtime.new");
  (void)platform::remove_tree(install_dir / "runtime.old");
}

// A swap killed before its last step leaves the archive it installed.
void remove_installed_archive(const fs::path& install_dir, const std::string& id) {
  if (check_runtime_pack(install_dir, id)) (void)platform::remove_file(install_dir / kPartFileName);
}

}  // namespace

Result<platform::FileLock> claim_runtime_folder(const fs::path& install_dir, const std::string& id) {
  auto lock = platform::FileLock::acquire(install_dir / kPreparerLockName, /*wait=*/true);
  if (!lock) return fail("一時ファイルを作れません");
  remove_unpack_folders(install_dir);
  remove_installed_archive(install_dir, id);
  return lock;
}

void clear_runtime_leftovers(const fs::path& install_dir) {
  auto present = [&](const char* name) { return platform::entry_info(install_dir / name).has_value(); };
  bool part_file = present(kPartFileName);
  // Nothing to clear is the usual start: no lock file is made for it.
  if (!part_file && !present("runtime.new") && !present("runtime.old")) return;
  auto lock = platform::FileLock::acquire(install_dir / kPreparerLockName, /*wait=*/false);
  if (!lock) return;
  remove_unpack_folders(install_dir);
  if (!part_file) return;
  if (auto runtime_lock = read_runtime_lock(install_dir)) remove_installed_archive(install_dir, runtime_lock->id);
}

}  // namespace plenovar::runtime
