/*
 * Builds the child process for an assist action in the install folder, which comes from services,
 * and refuses when the bundled interpreter is absent.
 */
#include "app/launcher.h"

#include <system_error>

#include "platform/fs/system_paths.h"

namespace plenovar {

Result<LauncherCommand> build_launcher_command(const Services& services, std::string_view word) {
  auto install = services.install_dir();
  if (!install) return fail(install.error());
  LauncherCommand command;
  command.program = *install / "runtime/python/python.exe";
  std::error_code error;
  // When the existence test itself fails and sets error, exists returns false, so the runtime is
  // reported missing.
  if (!std::filesystem::exists(command.program, error)) return fail(std::string(kRuntimeMissing));
  command.args = {"-X", "utf8", platform::path_to_utf8(*install / "kit/launcher.py"), std::string(word)};
  command.working_dir = *install;
  command.env = {{"PLAYWRIGHT_BROWSERS_PATH", platform::path_to_utf8(*install / "runtime/browsers")}};
  return command;
}

}  // namespace plenovar
