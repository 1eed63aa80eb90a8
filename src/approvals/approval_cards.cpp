/*
 * Keeps one parsed card for each listed request, so the UI thread's "list" never reads a file.
 * refresh copies the cards whose size and modification time still match, reads the rest from disk
 * outside the lock, then swaps in the whole new map, which also drops requests no longer listed.
 * card answers only for the exact form it is asked about.
 */
#include "approvals/approval_cards.h"

#include "approvals/approval_request.h"
#include "platform/fs/outside_files.h"

namespace plenovar {

namespace {

// A stored card counts only when both its recorded size and its modification time equal the
// listing's.
bool same_form(const ListedRequest& request, std::uint64_t size,
               std::chrono::system_clock::time_point modified) {
  return request.size == size && request.modified == modified;
}

}  // namespace

void ApprovalCards::refresh(const std::filesystem::path& folder,
                            const std::vector<ListedRequest>& requests) {
  Cards next;
  {
    auto known = cards_.lock();
    for (const auto& request : requests) {
      auto found = known->find(request.id);
      if (found != known->end() && same_form(request, found->second.size, found->second.modified))
        next.emplace(request.id, found->second);
    }
  }
  // Read without the lock: "list" goes on meanwhile with what it has.
  for (const auto& request : requests) {
    if (next.contains(request.id)) continue;
    // A failed or oversized read gives no bytes; the request still gets a card, with null members,
    // rather than being skipped.
    auto bytes = platform::read_outside_file(folder / (request.id + ".json"), kMaxApprovalRequestBytes);
    auto card = approval_card(request.id, bytes ? std::optional(*std::move(bytes)) : std::nullopt);
    next.emplace(request.id, ReadCard{request.size, request.modified,
                                      std::make_shared<const shell::Json>(std::move(card))});
  }
  *cards_.lock() = std::move(next);
}

std::optional<shell::Json> ApprovalCards::card(const ListedRequest& request) {
  auto cards = cards_.lock();
  auto found = cards->find(request.id);
  if (found == cards->end() || !same_form(request, found->second.size, found->second.modified))
    return std::nullopt;
  return *found->second.card;
}

}  // namespace plenovar
