#include <windows.h>

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include "platform/fs/files.h"
#include "platform/fs/long_path_win32.h"
#include "platform/fs/system_paths.h"
#include "platform/text/win32_text.h"

namespace plenovar::platform {

std::wstring long_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.empty() || given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return given;
  std::wstring full(given.size() + MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return given;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.starts_with(L"\\\\.\\")) return full;  // a device, as the plain name reads
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

std::string describe(const std::string& name, DWORD error) { return win32_error(name, error); }

std::string describe(const std::filesystem::path& path, DWORD error) { return describe(path_to_utf8(path), error); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Every file is shared for reading, writing and deletion, as a POSIX file
// is: another process may read it, and it may be renamed over while open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::chrono::system_clock::time_point time_of(FILETIME time) {
  // FILETIME counts 100 ns steps from 1601-01-01; the system clock counts
  // from 1970-01-01.
  constexpr std::int64_t kFrom1601To1970 = 116444736000000000LL;
  std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  auto since_epoch = std::chrono::nanoseconds((ticks - kFrom1601To1970) * 100);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

EntryKind kind_of(DWORD attributes, DWORD reparse_tag) {
  // A symbolic link or a junction is a link; other reparse points (cloud
  // placeholders, deduplicated files) read as the file or folder they are.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT))
    return EntryKind::link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
  return EntryKind::regular;
}

}  // namespace

Result<File> File::open_read(const std::filesystem::path& path, bool no_follow) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle =
      ::CreateFileW(long_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(describe(path, ::GetLastError()));
  return File(value_of(handle), path_to_utf8(path));
}

Result<File> File::create(const std::filesystem::path& path, CreateOptions options) {
  // Windows has no execute bit: whether a file runs comes from its name.
  DWORD access = GENERIC_WRITE;
  DWORD disposition = CREATE_ALWAYS;
  switch (options.mode) {
    case CreateMode::truncate: break;
    case CreateMode::append:
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case CreateMode::exclusive: disposition = CREATE_NEW; break;
  }
  HANDLE handle =
      ::CreateFileW(long_path(path).c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(describe(path, ::GetLastError()));
  return File(value_of(handle), path_to_utf8(path));
}

Result<std::size_t> File::read(std::span<char> out) {
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), INT_MAX));
  DWORD got = 0;
  if (!::ReadFile(handle_of(handle_), out.data(), want, &got, nullptr)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return fail(describe(name_, error));
  }
  return got;
}

bool File::read_at(std::uint64_t offset, std::span<char> out) const {
  // The offset travels in the OVERLAPPED: no shared file position, so
  // several threads read one archive at once.
  while (!out.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), INT_MAX));
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle_), out.data(), want, &got, &at) || got == 0) return false;
    out = out.subspan(got);
    offset += got;
  }
  return true;
}

Status File::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), INT_MAX));
    DWORD written = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data(), want, &written, nullptr))
      return fail(describe(name_, ::GetLastError()));
    if (written == 0) return fail(name_ + ": nothing written");
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<std::uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) return fail(describe(name_, ::GetLastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool File::is_regular() const {
  if (::GetFileType(handle_of(handle_)) != FILE_TYPE_DISK) return false;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle_of(handle_), FileAttributeTagInfo, &info, sizeof info)) return false;
  return kind_of(info.FileAttributes, info.ReparseTag) == EntryKind::regular;
}

Status File::sync() {
  if (!::FlushFileBuffers(handle_of(handle_))) return fail(describe(name_, ::GetLastError()));
  return {};
}

Status File::close() {
  if (handle_ == kClosed) return {};
  if (!::CloseHandle(handle_of(std::exchange(handle_, kClosed)))) return fail(describe(name_, ::GetLastError()));
  return {};
}

Result<EntryInfo> entry_info(const std::filesystem::path& path, bool follow_links) {
  if (follow_links) {
    // What the link leads to is only seen through a handle opened on it;
    // asking for no access rights reads no data and waits for nothing.
    HANDLE handle = ::CreateFileW(long_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(describe(path, ::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    bool read = ::GetFileInformationByHandle(handle, &info);
    DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!read) return fail(describe(path, error));
    std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return EntryInfo{kind_of(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT, 0), size,
                     time_of(info.ftLastWriteTime)};
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &data))
    return fail(describe(path, ::GetLastError()));
  DWORD reparse_tag = 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Only a listing of the name tells which kind of reparse point it is.
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(long_path(path).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      reparse_tag = found.dwReserved0;
      ::FindClose(search);
    }
  }
  std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return EntryInfo{kind_of(data.dwFileAttributes, reparse_tag), size, time_of(data.ftLastWriteTime)};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return fail(describe(from, ::GetLastError()));
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  // DeleteFileW, unlike std::filesystem::remove, never deletes a folder.
  if (!::DeleteFileW(long_path(path).c_str())) return fail(win32_error("DeleteFileW", ::GetLastError()));
  return {};
}

Status create_folders(const std::filesystem::path& path) {
  // From the folder outwards until one can be made or is there, then inwards.
  std::vector<std::wstring> pending{long_path(path)};
  while (!pending.empty()) {
    const std::wstring& folder = pending.back();
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
      pending.pop_back();
      continue;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
      DWORD attributes = ::GetFileAttributesW(folder.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(describe(path, error));
      pending.pop_back();
      continue;
    }
    std::size_t cut = folder.find_last_of(L'\\');
    if (error != ERROR_PATH_NOT_FOUND || cut == std::wstring::npos || cut < 4) return fail(describe(path, error));
    pending.push_back(folder.substr(0, cut));
  }
  return {};
}

namespace {

// Deletes one entry that is not a folder to walk; a read-only file (which
// DeleteFileW refuses) is made writable first. ERROR_SUCCESS or the error.
DWORD delete_entry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // A link to a folder is removed as a folder, and only the link goes.
  bool removed =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
  return removed ? ERROR_SUCCESS : ::GetLastError();
}

// Deletes every entry of the folder, and folders inside it, without
// following a link; folders wait on a stack, not the call stack, as a tree
// may be thousands of levels deep. The first error, after removing all the
// rest that could be.
DWORD delete_contents(const std::wstring& top) {
  struct Folder {
    std::wstring path;
    bool emptied;
  };
  std::vector<Folder> folders{{top, false}};
  DWORD first_error = ERROR_SUCCESS;
  auto note = [&first_error](DWORD error) {
    if (first_error == ERROR_SUCCESS) first_error = error;
  };
  while (!folders.empty()) {
    if (folders.back().emptied) {
      std::wstring path = std::move(folders.back().path);
      folders.pop_back();
      if (!folders.empty() && !::RemoveDirectoryW(path.c_str())) note(::GetLastError());
      continue;
    }
    folders.back().emptied = true;
    const std::wstring folder = folders.back().path;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                       nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      note(::GetLastError());
      continue;
    }
    do {
      std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + found.cFileName;
      DWORD attributes = found.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        folders.push_back({std::move(path), false});
      else if (DWORD error = delete_entry(path, attributes))
        note(error);
    } while (::FindNextFileW(search, &found));
    if (DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) note(error);
    ::FindClose(search);
  }
  return first_error;
}

}  // namespace

Status remove_tree(const std::filesystem::path& path) {
  const std::wstring target = long_path(path);
  DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return fail(describe(path, error));
  }
  DWORD error = ERROR_SUCCESS;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    error = delete_contents(target);
  if (error == ERROR_SUCCESS) error = delete_entry(target, attributes);
  if (error != ERROR_SUCCESS) return fail(describe(path, error));
  return {};
}

Status sync_entry(const std::filesystem::path& path) {
  auto info = entry_info(path);
  if (!info) return fail(info.error());
  // Windows flushes no folder: NTFS journals its entries, renames included.
  if (info->kind == EntryKind::folder) return {};
  HANDLE handle = ::CreateFileW(long_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(describe(path, ::GetLastError()));
  File file(value_of(handle), path_to_utf8(path));
  if (auto synced = file.sync(); !synced) return synced;
  return file.close();
}

}  // namespace plenovar::platform
