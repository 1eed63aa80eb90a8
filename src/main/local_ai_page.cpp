/*
 * Parses the URL and compares origin and path; an unparsable URL never counts.
 */
#include "main/local_ai_page.h"

#include "main/folders.h"
#include "platform/url.h"

namespace plenovar {

bool is_local_ai_page(std::string_view url) {
  auto parsed = platform::Url::parse(url);
  return parsed && parsed->origin() == LOCAL_AI_ORIGIN && parsed->path == "/";
}

}  // namespace plenovar
