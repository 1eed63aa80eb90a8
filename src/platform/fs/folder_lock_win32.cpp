#include <windows.h>

#include "platform/fs/folder_lock.h"
#include "platform/fs/long_path_win32.h"

namespace plenovar::platform {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::intptr_t open_lock_file(const std::filesystem::path& dir) {
  HANDLE handle = ::CreateFileW(long_path(dir / ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle);
}

}  // namespace

// The lock lives as long as its handle: the system drops it when the
// process ends, however it ends.
FolderLock::FolderLock(const std::filesystem::path& dir, bool wait) : handle_(open_lock_file(dir)) {
  if (handle_ == -1) return;
  OVERLAPPED whole{};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  held_ = ::LockFileEx(handle_of(handle_), flags, 0, MAXDWORD, MAXDWORD, &whole);
}

FolderLock::~FolderLock() {
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

// NTFS journals a folder's entries, renames included; no folder is flushed.
bool FolderLock::sync() const { return held_; }

}  // namespace plenovar::platform
