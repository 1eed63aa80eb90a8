/*
 * Configures the platform updater for this program. It reads the update endpoint and public key
 * from the configuration, sets the running version, and installs two callbacks. accept_release
 * parses the signed package's trusted comment and checks it against the offered version, the
 * running version and this platform. install_package hands the package bytes to the product swap
 * for this install folder.
 */
#include "updates/product_updater.h"

#include <iterator>
#include <string>
#include <utility>

#include "app/config.h"
#include "build_settings.h"
#include "platform/fs/system_paths.h"
#include "platform/updater/manifest.h"
#include "updates/signed_release.h"

namespace plenovar::updates {

using platform::updater::Update;
using platform::updater::UpdaterSettings;

void add_product_rules(UpdaterSettings& settings, ProductFiles products) {
  // The running version and platform key are captured when the rules are added, so
  // current_version, target and arch must be set before this call, as make_product_updater does.
  settings.accept_release = [running = settings.current_version,
                             platform = platform::updater::release_target(settings.target, settings.arch)](
                                std::string_view comment, const Update& offered) -> Status {
    auto release = parse_signed_release(comment);
    if (!release) return fail(release.error());
    return check_signed_release(*release, offered.version, running, platform);
  };
  // The product files are moved into the callback, which keeps its own copy for every later
  // installation.
  settings.install_package = [products = std::move(products)](std::string_view package) {
    return install_package(products, package);
  };
}

Result<platform::updater::Updater> make_product_updater(std::chrono::milliseconds timeout) {
  auto section = updater_settings();
  UpdaterSettings settings;
  // Only the first configured endpoint is used.
  settings.endpoint = section["endpoints"].at(0).get<std::string>();
  settings.pubkey = section["pubkey"].get<std::string>();
  settings.current_version = build::kVersion;
  settings.extra_ca_file = build::kExtraCaFile;
  // Empty when unknown: installing then fails, as there is no folder to swap.
  auto executable = platform::executable_path().value_or(std::filesystem::path());
  add_product_rules(settings, {executable.parent_path(), platform::path_to_utf8(executable.filename()),
                               {std::begin(build::kProductFiles), std::end(build::kProductFiles)},
                               !platform::running_program_can_be_replaced()});
  return platform::updater::Updater::build(std::move(settings), timeout);
}

}  // namespace plenovar::updates
