#include "shell/caller_view.h"

namespace plenovar::shell {

std::vector<std::shared_ptr<Webview>> CallerWindow::webviews() const {
  auto webviews = window_->webviews();
  for (auto& webview : webviews)
    if (webview == caller_->real()) webview = caller_;
  return webviews;
}

}  // namespace plenovar::shell
