// The cloud page's Kaipoke requests, handed to one run of the launcher kit's
// "kaipoke-request" word each: the request on its input, the answer from its
// output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

// The largest request text, in bytes of its compact JSON form.
inline constexpr std::size_t kKaipokeRequestLimit = 900'000;
// The largest answer the run may print, white space included: the request's
// own limit. Its nesting is bounded as a page call's is. A larger or deeper
// answer is no answer ("PC補助の結果を確認できません"); the rest of such
// output is read and dropped while the run goes on to its end.
inline constexpr std::size_t kKaipokeAnswerLimit = kKaipokeRequestLimit;

inline constexpr std::string_view kKaipokeResultUnreadable = "PC補助の結果を確認できません";

// Checks the caller, limits the size, starts the Kaipoke assist for
// {"operation": "ready"}, and answers with what the run printed once the
// run has ended. Returns before that: the run goes on on the blocking pool.
void kaipoke_request(shell::App& app, const Services& services, const shell::Webview* webview,
                     const shell::Json& payload, const shell::ReplyChannel& reply);

// One blocking run of "kaipoke-request" with the request text.
Result<shell::Json> kaipoke_request_via_launcher(const Services& services, std::string_view text);

// A run's output that is not exactly one JSON value.
std::string kaipoke_result_error();

// The dispatcher's body: takes "payload" out of the call; answers through
// the call's reply channel.
void kaipoke_request_command(const Services& services, shell::App& app,
                             const shell::CommandCall& call);

}  // namespace plenovar
