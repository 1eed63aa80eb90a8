/*
 * Wraps a script in an origin test before a webview evaluates it.
 */
#include "app/origin_bound_script.h"

#include <nlohmann/json.hpp>

namespace plenovar {

std::string bound_to_origin(std::string_view origin, std::string_view script) {
  // JSON encoding keeps any quotes in the origin inside a string literal. The newline stops a
  // trailing // comment in script from swallowing the closing brace.
  return "if(location.origin===" + nlohmann::json(std::string(origin)).dump() + "){" +
         std::string(script) + "\n}";
}

Status eval_in_origin(shell::Webview& webview, std::string_view origin, std::string_view script) {
  return webview.eval(bound_to_origin(origin, script));
}

}  // namespace plenovar
