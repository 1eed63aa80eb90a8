// Recognising the local AI page that the AI views show.
#pragma once

#include <string_view>

namespace plenovar {

// The page at LOCAL_AI_ORIGIN with the path "/"; query and fragment are not
// looked at.
bool is_local_ai_page(std::string_view url);

}  // namespace plenovar
