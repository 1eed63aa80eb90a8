// Approval request files: which file names are requests, and the card a
// request file's bytes make for the approval page.
#include <string>

#include <nlohmann/json.hpp>

#include "approvals/approval_request.h"
#include "support/fuzz_input.h"
#include "support/request_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
  auto text = fuzz::as_text(data, size);

  fuzz::check_request_file_name(text);

  auto card = approval_card(kId, std::string(text));
  fuzz::require(card.at("id") == kId, "a card carries its file's id");
  // What the page shows is what the file says, read again by a standard
  // JSON reader from the same bytes.
  auto request = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  for (const char* key : {"summary", "detail"}) {
    if (card.at(key).is_null()) continue;
    fuzz::require(request.is_object() && request.contains(key) && request.at(key) == card.at(key),
                  "a card shows the request's own summary and detail");
  }
  // The card goes to the page as JSON text: writing it must not fail.
  (void)card.dump();
  return 0;
}
