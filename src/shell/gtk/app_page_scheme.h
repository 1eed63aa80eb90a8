// Serves the page store under the app-page scheme of a web context.
#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/page_source.h"

namespace plenovar::shell::gtk {

struct AppPagesSettings {
  std::shared_ptr<const PageSource> pages;
  std::string content_security_policy;
};

// Registers the scheme (secure, CORS-enabled) on the context; the settings
// live as long as the context.
void register_app_pages(WebKitWebContext* context, AppPagesSettings settings);

}  // namespace plenovar::shell::gtk
