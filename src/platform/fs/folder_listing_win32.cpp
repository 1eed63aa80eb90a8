/*
 * Lists a folder with the Win32 search calls, turning each found name into a path joined to the
 * folder as given, plus its UTF-8 name for the visitor.
 */
#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/fs/folder_listing.h"
#include "platform/fs/long_path_win32.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

namespace {

struct CloseSearch {
  void operator()(HANDLE search) const { ::FindClose(search); }
};

}  // namespace

// Listed through the "\\?\" form: the C runtime's listing, under
// std::filesystem, cannot open a folder past 260 characters.
bool visit_folder(const std::filesystem::path& folder,
                  const std::function<void(const ListedEntry&)>& visit) {
  WIN32_FIND_DATAW found{};
  HANDLE first = ::FindFirstFileExW((long_path(folder) + L"\\*").c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) return false;
  // The search is closed on every way out, including an exception thrown from visit.
  std::unique_ptr<void, CloseSearch> search(first);
  do {
    std::wstring_view name = found.cFileName;
    // continue in a do-while jumps to the condition, so skipping these names still advances the
    // search.
    if (name == L"." || name == L"..") continue;
    const std::filesystem::path path = folder / found.cFileName;
    visit(ListedEntry(path, path_to_utf8(path.filename())));
  } while (::FindNextFileW(search.get(), &found));
  return true;
}

}  // namespace plenovar::platform
