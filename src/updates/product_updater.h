// The updater as this program uses it: the configured update server and key,
// the release rule of its signed packages and the swap of its product files.
#pragma once

#include <chrono>

#include "platform/result.h"
#include "platform/updater/updater.h"
#include "updates/product_swap.h"

namespace plenovar::updates {

// Accepts only a package signed as the offered version for this platform,
// newer than the running one, and installs it over these product files.
void add_product_rules(platform::updater::UpdaterSettings& settings, ProductFiles products);

// The running build's updater with this request time-out.
Result<platform::updater::Updater> make_product_updater(std::chrono::milliseconds timeout);

}  // namespace plenovar::updates
