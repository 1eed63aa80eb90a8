/*
 * Lists through the error_code overloads of std::filesystem, so nothing throws; an error while
 * advancing ends the loop but still returns true.
 */
#include <system_error>

#include "platform/fs/folder_listing.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

bool visit_folder(const std::filesystem::path& folder,
                  const std::function<void(const ListedEntry&)>& visit) {
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) return false;
  for (std::filesystem::directory_iterator end; !error && listing != end; listing.increment(error)) {
    // The path lives in the iterator's entry and stays valid until the next increment.
    const auto& path = listing->path();
    visit(ListedEntry(path, path_to_utf8(path.filename())));
  }
  return true;
}

}  // namespace plenovar::platform
