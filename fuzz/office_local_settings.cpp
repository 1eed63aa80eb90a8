// The office-local settings file ("office-local.json").
#include "app/office_local_settings.h"
#include "platform/text/json.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto text = fuzz::as_text(data, size);
  // Texts that office_local_document_enabled leaves off are not looked at further.
  if (!office_local_document_enabled(text)) return 0;
  auto document = platform::parse_json(text);
  // The checks run left to right, so "enabled" is looked up only after the document exists and is
  // an object.
  fuzz::require(document && document->is_object() && document->at("enabled") == true,
                "on only for an object whose \"enabled\" is true");
  return 0;
}
