// The connection settings file and its connection key.
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/connection_settings.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  constexpr std::string_view kHome = "http://127.0.0.1:8768";
  auto text = fuzz::as_text(data, size);
  auto token = token_from_settings(text, kHome);
  if (!token) return 0;
  // The key is the file's own "auth"."token", for this home and not read
  // only, as a standard JSON reader reads the same bytes.
  auto settings = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  fuzz::require(settings.is_object(), "a key comes from a JSON object");
  auto member = [&settings](const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? nlohmann::json() : *it;
  };
  auto auth = member("auth");
  fuzz::require(auth.is_object() && auth.contains("token") && auth["token"] == *token, "the key is the file's token");
  fuzz::require(member("read_only") == false, "a key comes only from settings that are not read only");
  auto base = member("base_url");
  fuzz::require(base.is_string() && base.get<std::string>().starts_with(kHome) &&
                    base.get<std::string>().find_first_not_of('/', kHome.size()) == std::string::npos,
                "a key comes only from settings for this home");
  return 0;
}
