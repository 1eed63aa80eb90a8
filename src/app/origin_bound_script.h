// Scripts that the system runs in a page on behalf of an origin: a request
// for the cloud page, an answer or a date for an AI view, a reload after a
// sign-in. A webview can move on between the moment a command looks at its
// address and the moment the engine runs the script there (the engine runs
// it later, in whatever document the view then shows), so each such script
// checks the document it runs in and does nothing in any other origin's.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

// `script` wrapped so that it runs only where location.origin is `origin`.
// The page cannot make its document claim another origin: `location` is
// not replaceable, and a global of that name cannot be declared.
std::string bound_to_origin(std::string_view origin, std::string_view script);

// Evaluates `script` in `webview` bound to `origin`.
Status eval_in_origin(shell::Webview& webview, std::string_view origin, std::string_view script);

}  // namespace plenovar
