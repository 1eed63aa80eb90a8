// The build's backend (shell/backend.h) as the window module: loaded from
// the folder of the running executable.
#include "shell/backend.h"

#include <filesystem>

#include "build_settings.h"
#include "platform/fs/system_paths.h"
#include "platform/process/shared_library.h"
#include "shell/window_module.h"

namespace plenovar::shell {

namespace {

Result<std::filesystem::path> module_path() {
  auto executable = platform::executable_path();
  if (!executable) return fail("cannot find the running executable: " + executable.error());
  return executable->parent_path() / build::kWindowModuleFile;
}

}  // namespace

BuiltApplication build_application(AppBuilder builder, AppContext context) {
  auto path = module_path();
  if (!path) return fail(path.error());
  auto entry = platform::load_library_entry(*path, kWindowModuleEntry);
  if (!entry) return fail(entry.error());
  BuiltApplication built = fail("the window module built nothing");
  reinterpret_cast<WindowModuleEntry>(*entry)(build::kVersion, &builder, &context, &built);
  return built;
}

}  // namespace plenovar::shell
