// The child the Win32 process tests start. The first argument names what it
// does; it writes through the raw handles, so no C runtime translation
// (text mode, code pages) stands between what it sends and what the test
// reads.
//   args A B ...       writes each argument as UTF-8, one per line
//   echo-stdin         copies standard input to standard output
//   report OUT ERR N   writes OUT and ERR to the two outputs, exits with N
//   flood N            writes N bytes to each output, alternating in chunks
//   sleep              sleeps for a minute, then exits with 5
//   env NAME           writes the variable's value
//   cwd                writes the working folder
//   streams FILE [H]   writes to FILE the kind of each standard handle, and
//                      whether the handle value H is open in this process
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void write(DWORD which, std::string_view bytes) {
  HANDLE handle = GetStdHandle(which);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return;
    bytes.remove_prefix(written);
  }
}

std::string kind(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return "console";
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_DISK: return "disk";
    default: return "unknown";
  }
}

int streams(const wchar_t* file, const wchar_t* handle_value) {
  std::string report = "in=" + kind(STD_INPUT_HANDLE) + " out=" + kind(STD_OUTPUT_HANDLE) +
                       " err=" + kind(STD_ERROR_HANDLE);
  report += GetConsoleWindow() ? " window=yes" : " window=no";
  if (handle_value) {
    auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(handle_value, nullptr, 10)));
    DWORD flags = 0;
    report += GetHandleInformation(handle, &flags) ? " handle=open" : " handle=closed";
  }
  HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(out, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  CloseHandle(out);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring_view what = argv[1];
  if (what == L"args") {
    for (int i = 2; i < argc; ++i) write(STD_OUTPUT_HANDLE, utf8(argv[i]) + "\n");
    return 0;
  }
  if (what == L"echo-stdin") {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
      write(STD_OUTPUT_HANDLE, std::string_view(buffer, got));
    return 0;
  }
  if (what == L"report" && argc == 5) {
    write(STD_OUTPUT_HANDLE, utf8(argv[2]));
    write(STD_ERROR_HANDLE, utf8(argv[3]));
    return _wtoi(argv[4]);
  }
  if (what == L"flood" && argc == 3) {
    std::size_t left = std::wcstoull(argv[2], nullptr, 10);
    const std::string chunk(4096, 'x');
    while (left > 0) {
      std::size_t size = left < chunk.size() ? left : chunk.size();
      write(STD_OUTPUT_HANDLE, std::string_view(chunk).substr(0, size));
      write(STD_ERROR_HANDLE, std::string_view(chunk).substr(0, size));
      left -= size;
    }
    return 0;
  }
  if (what == L"sleep") {
    Sleep(60000);
    return 5;
  }
  if (what == L"env" && argc == 3) {
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(argv[2], value, 1024);
    if (length == 0 || length >= 1024) return 4;
    write(STD_OUTPUT_HANDLE, utf8(std::wstring_view(value, length)));
    return 0;
  }
  if (what == L"cwd") {
    wchar_t folder[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    write(STD_OUTPUT_HANDLE, utf8(std::wstring_view(folder, length)));
    return 0;
  }
  if (what == L"streams" && (argc == 3 || argc == 4)) return streams(argv[2], argc == 4 ? argv[3] : nullptr);
  return 2;
}
