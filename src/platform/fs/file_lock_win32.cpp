#include <windows.h>

#include "platform/fs/file_lock.h"
#include "platform/fs/long_path_win32.h"
#include "platform/fs/system_paths.h"
#include "platform/text/win32_text.h"

namespace plenovar::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& file, bool wait) {
  auto failure = [&file](DWORD error) { return fail(win32_error(path_to_utf8(file), error)); };
  // Shared like every other file, so that the lock, not the open, decides
  // who goes first; a reparse point is opened as itself and refused.
  HANDLE handle = ::CreateFileW(long_path(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(::GetLastError());
  FileLock lock(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return failure(::GetLastError());
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    return failure(ERROR_INVALID_PARAMETER);
  OVERLAPPED whole_file{};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole_file)) return failure(::GetLastError());
  return lock;
}

void FileLock::release() {
  // Closing the handle frees its lock.
  if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kClosed)));
}

}  // namespace plenovar::platform
