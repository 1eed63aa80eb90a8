/*
 * Reads the entry's own modification time on demand, without following links; any failure gives
 * nullopt.
 */
#include "platform/fs/folder_listing.h"

namespace plenovar::platform {

std::optional<std::chrono::system_clock::time_point> ListedEntry::modified() const {
  auto info = entry_info(path_);
  if (!info) return std::nullopt;
  return info->modified;
}

}  // namespace plenovar::platform
