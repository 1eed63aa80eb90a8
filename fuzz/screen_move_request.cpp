// Screen-move request files: which file names are requests, and which
// contents are requests to hand to the cloud page.
#include <string>

#include <nlohmann/json.hpp>

#include "ai/ai_messages.h"
#include "ai/screen_move_files.h"
#include "support/fuzz_input.h"
#include "support/request_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
  auto text = fuzz::as_text(data, size);

  fuzz::check_request_file_name(text);

  auto request = screen_move_request(text, kId);
  if (!request) return 0;
  // What goes to the page is the file's whole object, as a standard JSON
  // reader reads the same bytes.
  auto reread = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  fuzz::require(*request == reread, "a request is the file's own object");
  fuzz::require(reread.is_object() && reread.contains("type") && reread["type"] == kOpenScreenType &&
                    reread.contains("id") && reread["id"] == kId,
                "a request opens a screen and names its file's id");
  (void)request->dump();  // the script that carries it to the page
  return 0;
}
