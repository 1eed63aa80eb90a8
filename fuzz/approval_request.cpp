// Approval request files: which file names are requests, and the card a
// request file's bytes make for the approval page.
#include <filesystem>
#include <string>

#include "app/request_id.h"
#include "approvals/approval_request.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
  auto text = fuzz::as_text(data, size);

  auto name = fuzz::split_at_nul(text).first;
  // A file name has no separator; test only those.
  auto id = name.find('/') == std::string_view::npos
                ? approval_request_id(std::filesystem::path("/data/approvals") / std::string(name))
                : std::nullopt;
  if (id) {
    fuzz::require(is_request_id(*id), "a request file is named by a request id");
    fuzz::require(name == *id + ".json", "a request file is <id>.json");
  }

  auto card = approval_card(kId, std::string(text));
  fuzz::require(card.is_object() && card.size() == 3 && card.at("id") == kId && card.contains("summary") &&
                    card.contains("detail"),
                "a card holds the id, the summary and the detail");
  // The card goes to the page as JSON text: writing it must not fail.
  (void)card.dump();
  return 0;
}
