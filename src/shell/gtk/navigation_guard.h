// A view's navigation guard, applied before a top-frame request leaves.
//
// Why it is built this way (measured on WebKitGTK 2.50.6):
// - The navigation-action decision comes before any request but does not say
//   which frame navigates: there is no main-frame flag, the action's frame
//   name is empty for the top frame and for frames alike, and the request's
//   headers are the same. A redirect's decision tells by its Sec-Fetch-Dest
//   header ("document" for the top frame, "iframe" for a frame), but only on
//   hosts the engine sends fetch metadata to (https and loopback names, not
//   a plain-http host elsewhere).
// - The view's address is the top frame's page, and during the top frame's
//   redirect already the redirect's target: a navigation to the address the
//   view shows is the top frame's. Refusing a top-frame navigation at its
//   decision keeps the document in place.
// - The response decision tells the frame, but only after the request has
//   been sent, and an about: load never reaches it.
// - A web-process extension sees the top frame: the page's address changes
//   when a top-frame load starts, before its request is made and while the
//   old document is still there. Stopping the load at that moment keeps the
//   old document; cancelling its request instead leaves the frame on an
//   empty page. A reload, or a load of the address the document gave itself
//   (history), changes no address there.
// - Content-filter rules with a top-frame load context take address
//   patterns, while the guards are functions of the address.
// So the view asks its guard at the navigation-action decision. A refused
// navigation that is surely the top frame's (to the view's own address, or
// a redirect named as the top frame's) is refused there at once. Any other
// is let through with the verdict sent to its web process just before; the
// message reaches the web process first. There the extension
// (shell/gtk/web_process) stops any top-frame load that starts without an
// allowing verdict: a load whose verdict came late is refused, never let
// through. A frame's navigation goes on whatever the verdict: the guard may
// have been asked about it, since nothing can tell whose it is yet, but is
// never asked about a redirect the engine names as a frame's. While a view's
// web process has not said that the extension runs in it, a refused
// navigation is refused for every frame.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace plenovar::shell::gtk {

// Handles a decide-policy emission; true when the decision was taken here.
// `extension_running`: the view's web process runs the extension.
bool decide_navigation(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, const NavigationGuard& guard,
                       bool extension_running);

}  // namespace plenovar::shell::gtk
