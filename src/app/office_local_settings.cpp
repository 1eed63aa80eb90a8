/*
 * Parses the settings bytes under the same size cap as the read. A non-object, or an "enabled"
 * that is missing or not a boolean (such as 1), leaves the mode off.
 */
#include "app/office_local_settings.h"

#include "platform/text/json.h"

namespace plenovar {

bool office_local_document_enabled(std::string_view bytes) {
  auto document = platform::parse_json(bytes, {kMaxOfficeLocalSettingsBytes});
  if (!document || !document->is_object()) return false;
  auto it = document->find("enabled");
  return it != document->end() && it->is_boolean() && it->get<bool>();
}

}  // namespace plenovar
