// The features that reach one another through Services, joined here so
// that no feature includes another.
#pragma once

#include "app/services.h"
#include "shell/managed_state.h"

namespace plenovar {

// Sets the cloud window, the updates window, the desktop actions and the
// updater.
void wire_features(Services& services);

// Registers the states that features keep for the life of the application
// beside the managed states (app/managed_states.h): the approval cards the
// watcher reads for the approval window.
void register_feature_states(shell::ManagedState& states);

}  // namespace plenovar
