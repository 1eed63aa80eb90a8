/*
 * Installs the verified archive. install_runtime_archive clears any leftover "runtime.new" and
 * "runtime.old". unpack_and_swap then unpacks into "runtime.new", writes the lock id into its
 * ".pack" marker, moves any current "runtime" aside to "runtime.old" and renames the new folder to
 * "runtime". On failure the partial new folder is removed and the part file is kept; on success
 * the old folder and the part file are removed.
 */
#include "runtime/unpack.h"

#include "platform/fs/files.h"
#include "platform/archive/zip_unpack.h"

namespace plenovar::runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadable = "一時ファイルを読めません";
constexpr const char* kBroken = "実行環境のファイルが壊れています";
constexpr const char* kCannotMark = "実行環境を準備できません";

Status unpack_into(const fs::path& part_file, const fs::path& new_dir, const platform::UnpackLimits& limits) {
  auto unpacked = platform::unpack_zip(part_file, new_dir, limits);
  if (unpacked) return {};
  // A write failure, and any error value the switch does not name, both end as the disk-space
  // message.
  switch (unpacked.error()) {
    case platform::UnpackError::unreadable:
      return fail(kUnreadable);
    case platform::UnpackError::broken:
      return fail(kBroken);
    case platform::UnpackError::cannot_write:
      break;
  }
  return fail(unpack_space_error());
}

// Unpacks, marks and swaps; whatever fails leaves "runtime.new" to the caller.
Status unpack_and_swap(const fs::path& install_dir, const fs::path& part_file, const std::string& id,
                       const RenamePause& pause, const platform::UnpackLimits& limits) {
  const fs::path new_dir = install_dir / "runtime.new";
  const fs::path old_dir = install_dir / "runtime.old";
  const fs::path runtime_dir = install_dir / "runtime";
  if (auto unpacked = unpack_into(part_file, new_dir, limits); !unpacked) return unpacked;
  // The marker is written before the swap, so a folder that becomes "runtime" already carries the
  // id.
  if (!platform::write_file(new_dir / ".pack", id)) return fail(kCannotMark);

  // On a first install no "runtime" exists, and only the second rename runs.
  if (platform::entry_info(runtime_dir)) {
    if (auto moved = rename_with_retry(runtime_dir, old_dir, pause); !moved) return moved;
  }
  return rename_with_retry(new_dir, runtime_dir, pause);
}

}  // namespace

std::string unpack_space_error() { return "実行環境を展開できません。空き容量を確認してください"; }

Status install_runtime_archive(const fs::path& install_dir, const fs::path& part_file, const std::string& id,
                               const RenamePause& pause, const platform::UnpackLimits& limits) {
  const fs::path new_dir = install_dir / "runtime.new";
  (void)platform::remove_tree(new_dir);
  (void)platform::remove_tree(install_dir / "runtime.old");

  if (auto swapped = unpack_and_swap(install_dir, part_file, id, pause, limits); !swapped) {
    // The verified part file is all a retry needs; a partial unpack (up to
    // the runtime's whole size) would only hold the disk until then.
    (void)platform::remove_tree(new_dir);
    return swapped;
  }
  (void)platform::remove_tree(install_dir / "runtime.old");
  std::error_code ignored;
  fs::remove(part_file, ignored);
  return {};
}

}  // namespace plenovar::runtime
