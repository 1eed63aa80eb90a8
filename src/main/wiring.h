// The features that reach one another through Services, joined here so
// that no feature includes another.
#pragma once

#include "app/services.h"

namespace plenovar {

// Sets the cloud window, the updates window, the desktop actions and the
// updater.
void wire_features(Services& services);

}  // namespace plenovar
