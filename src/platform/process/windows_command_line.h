// The command line of a Windows process, built from an argv list so that
// the child's C runtime (and CommandLineToArgvW) splits it back into the
// same list. Windows hands a child one string, not a list; each program
// splits it itself, almost all of them by the Microsoft C runtime's rules.
//
// Works on UTF-8: the rules concern only spaces, tabs, quotes and
// backslashes, which UTF-8 never uses inside another character, so the
// result converts to UTF-16 as a whole.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace plenovar::platform {

// The program in quotes (the runtime reads the first word up to the next
// quote, with no escapes), then each argument, quoted and escaped where it
// needs it. Fails for a program name with a quote and for any text with a
// NUL, which no command line can carry.
Result<std::string> windows_command_line(const std::string& program,
                                         const std::vector<std::string>& args);

}  // namespace plenovar::platform
