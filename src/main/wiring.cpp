/*
 * Fills the feature hooks of a Services and registers the approval cards state. wire_features must
 * run before anything calls those hooks, since calling an empty std::function throws.
 */
#include "main/wiring.h"

#include "actions/desktop_actions.h"
#include "approvals/approval_cards.h"
#include "cloud/cloud_window.h"
#include "updates/product_updater.h"
#include "updates/updates_window.h"

namespace plenovar {

void wire_features(Services& services) {
  services.open_updates_window = updates::open_updates_window;
  // Wraps build_cloud_window so only its success or its error reaches the caller; the built window
  // itself is dropped.
  services.open_cloud_window = [](shell::App& app, const Services& with) -> Status {
    if (auto window = build_cloud_window(app, with); !window) return fail(window.error());
    return {};
  };
  services.run_desktop_action = run_desktop_action;
  services.make_updater = updates::make_product_updater;
}

void register_feature_states(shell::ManagedState& states) { states.manage<ApprovalCards>(); }

}  // namespace plenovar
