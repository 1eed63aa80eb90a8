// The commands of the AI views: the AI window (open_ai) and the inline panel
// in the cloud window (inline_ai, resize_inline).
#pragma once

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

Result<shell::Json> open_ai_command(const Services& services, shell::App& app,
                                    const shell::CommandCall& call);
Result<shell::Json> inline_ai_command(const Services& services, shell::App& app,
                                      const shell::CommandCall& call);
Result<shell::Json> resize_inline_command(const Services& services, shell::App& app,
                                          const shell::CommandCall& call);

}  // namespace plenovar
