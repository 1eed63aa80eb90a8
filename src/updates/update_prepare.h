// The assist step "update-prepare": lets the launcher kit finish or refuse
// before the running program is replaced.
#pragma once

#include <string_view>

#include "app/services.h"
#include "platform/result.h"

namespace plenovar::updates {

inline constexpr std::string_view kAssistUnknown = "補助アプリの状態を確認できません";

// A blocking job. Success when the runtime is not ready (nothing to ask) or
// the step exits with 0; else its trimmed standard output.
Status prepare_update_via_launcher(const Services& services);

}  // namespace plenovar::updates
