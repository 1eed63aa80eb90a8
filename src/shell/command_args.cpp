/*
 * Builds the shell's two argument-error texts: `command NAME: missing required argument "KEY"`,
 * and `command NAME: invalid argument "KEY": REASON` for a value that is present but unusable.
 */
#include "shell/command_args.h"

namespace plenovar::shell {

std::string missing_key_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + ": missing required argument \"" + std::string(key) +
         "\"";
}

std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reason) {
  return "command " + std::string(command) + ": invalid argument \"" + std::string(key) +
         "\": " + std::string(reason);
}

}  // namespace plenovar::shell
