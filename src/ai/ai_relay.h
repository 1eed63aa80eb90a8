// The AI relay: requests of the AI views go into the cloud page, and the
// cloud page's answers go back to the view that asked (or, for screen moves,
// into an answer file).
#pragma once

#include <string>

#include "app/services.h"
#include "shell/shell.h"

namespace plenovar {

Result<shell::Json> ai_request(const Services& services, const shell::Webview& caller,
                               shell::App& app, const shell::Json& data);

Result<shell::Json> ai_reply(const Services& services, const shell::Webview& caller,
                             shell::App& app, const std::string& session,
                             const shell::Json& data);

// The dispatcher's entries: arguments out of the call, then the bodies above.
Result<shell::Json> ai_request_command(const Services& services, shell::App& app,
                                       const shell::CommandCall& call);
Result<shell::Json> ai_reply_command(const Services& services, shell::App& app,
                                     const shell::CommandCall& call);

}  // namespace plenovar
