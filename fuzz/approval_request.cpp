// Approval request files: which file names are requests, and the card a
// request file's bytes make for the approval page.
#include <string>

#include "approvals/approval_request.h"
#include "support/fuzz_input.h"
#include "support/request_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
  auto text = fuzz::as_text(data, size);

  fuzz::check_request_file_name(text);

  auto card = approval_card(kId, std::string(text));
  fuzz::require(card.is_object() && card.size() == 3 && card.at("id") == kId && card.contains("summary") &&
                    card.contains("detail"),
                "a card holds the id, the summary and the detail");
  // The card goes to the page as JSON text: writing it must not fail.
  (void)card.dump();
  return 0;
}
