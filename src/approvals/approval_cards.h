// The cards of the waiting approval requests, read by the approval watcher
// on its own thread and kept for the window's "list", which the page asks
// for every second on the UI thread: the list only looks the requests up,
// and a request is read again only when its name, size or modification time
// has changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tasks/guarded.h"
#include "shell/shell.h"

namespace plenovar {

// A request file as the folder lists it now.
struct ListedRequest {
  std::string id;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// An application-lifetime state, shared by the watcher and approval_command.
class ApprovalCards {
 public:
  // Reads the requests that are new or changed since they were last read and
  // forgets those no longer listed. The watcher's thread calls it.
  void refresh(const std::filesystem::path& folder, const std::vector<ListedRequest>& requests);

  // The card read for the request as it is listed now; nothing when it has
  // not been read in this form yet.
  std::optional<shell::Json> card(const ListedRequest& request);

 private:
  struct ReadCard {
    std::uint64_t size;
    std::chrono::system_clock::time_point modified;
    std::shared_ptr<const shell::Json> card;  // shared: a pass copies the map
  };
  using Cards = std::map<std::string, ReadCard, std::less<>>;
  Guarded<Cards> cards_;
};

}  // namespace plenovar
