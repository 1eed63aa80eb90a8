// The office-local settings file ("office-local.json" in the data folder).
#pragma once

#include <string_view>

namespace plenovar {

// On only for a JSON object whose "enabled" is true.
bool office_local_document_enabled(std::string_view bytes);

}  // namespace plenovar
