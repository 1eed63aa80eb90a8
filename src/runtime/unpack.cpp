#include "runtime/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/files.h"
#include "platform/safe_entry_path.h"
#include "platform/zip_reader.h"

namespace plenovar::runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadable = "一時ファイルを読めません";
constexpr const char* kBroken = "実行環境のファイルが壊れています";
constexpr const char* kCannotMark = "実行環境を準備できません";

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return !error;
}

bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates or truncates the target and copies the entry's data into it.
// An entry stored with an execute bit stays runnable: the runtime's own
// interpreter is started straight from the unpacked folder.
bool copy_entry(platform::ZipEntryReader& reader, const fs::path& target, bool executable) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) return false;
  bool ok = static_cast<bool>(
      reader.copy([fd](std::span<const char> piece) { return write_all(fd, piece.data(), piece.size()); }));
  if (::close(fd) != 0) ok = false;
  return ok;
}

Status unpack_into(const fs::path& part_file, const fs::path& new_dir) {
  auto archive = platform::ZipArchive::open(part_file);
  if (!archive)
    return fail(archive.error() == platform::ZipOpenError::unreadable ? kUnreadable : kBroken);

  platform::ZipDirectoryCursor directory(*archive);
  platform::ZipEntryReader reader(*archive);
  for (;;) {
    auto entry = directory.next();
    if (!entry) return fail(kBroken);
    if (!*entry) return {};
    if (!reader.open(**entry)) return fail(kBroken);
    std::string_view name = (*entry)->name;
    auto safe_path = platform::safe_entry_path(name);
    if (!safe_path) return fail(kBroken);
    fs::path target = new_dir / *safe_path;

    if (platform::is_folder_entry_name(name)) {
      if (!create_folders(target)) return fail(unpack_space_error());
      continue;
    }
    if (!create_folders(target.parent_path())) return fail(unpack_space_error());
    if (!copy_entry(reader, target, (*entry)->executable)) return fail(unpack_space_error());
  }
}

}  // namespace

std::string unpack_space_error() { return "実行環境を展開できません。空き容量を確認してください"; }

Status install_runtime_archive(const fs::path& install_dir, const fs::path& part_file, const std::string& id,
                               const RenamePause& pause) {
  const fs::path new_dir = install_dir / "runtime.new";
  const fs::path old_dir = install_dir / "runtime.old";
  const fs::path runtime_dir = install_dir / "runtime";
  remove_tree(new_dir);
  remove_tree(old_dir);

  if (auto unpacked = unpack_into(part_file, new_dir); !unpacked) return unpacked;
  if (!platform::write_file(new_dir / ".pack", id)) return fail(kCannotMark);

  struct stat status;
  if (::lstat(runtime_dir.c_str(), &status) == 0) {
    if (auto moved = rename_with_retry(runtime_dir, old_dir, pause); !moved) return moved;
  }
  if (auto moved = rename_with_retry(new_dir, runtime_dir, pause); !moved) return moved;

  remove_tree(old_dir);
  std::error_code ignored;
  fs::remove(part_file, ignored);
  return {};
}

}  // namespace plenovar::runtime
