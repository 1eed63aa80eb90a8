// The calling webview and window as a command sees them: the real ones for
// every operation, except that the caller's URL is the address of the
// document that made the call. The webview's own address may already be
// another page's (a redirect under way, a navigation that never commits)
// while the old document still runs and calls; the commands' caller checks
// must judge the caller, not the page the webview is heading for.
#pragma once

#include <memory>
#include <string>

#include "shell/shell.h"

namespace plenovar::shell {

class CallerWebview final : public Webview {
 public:
  CallerWebview(std::shared_ptr<Webview> webview, std::string document_url)
      : webview_(std::move(webview)), document_url_(std::move(document_url)) {}

  const std::shared_ptr<Webview>& real() const { return webview_; }

  std::string label() const override { return webview_->label(); }
  std::string window_label() const override { return webview_->window_label(); }
  Result<std::string> url() const override { return document_url_; }
  Status navigate(const std::string& url) override { return webview_->navigate(url); }
  Status eval(const std::string& script) override { return webview_->eval(script); }
  Status set_bounds(const LogicalRect& bounds) override { return webview_->set_bounds(bounds); }
  Status set_auto_resize(bool enabled) override { return webview_->set_auto_resize(enabled); }
  Status show() override { return webview_->show(); }
  Status hide() override { return webview_->hide(); }

 private:
  std::shared_ptr<Webview> webview_;
  std::string document_url_;
};

// The calling window, which holds the caller alone: its webview list is the
// caller as CallerWebview.
class CallerWindow final : public Window {
 public:
  CallerWindow(std::shared_ptr<Window> window, std::shared_ptr<CallerWebview> caller)
      : window_(std::move(window)), caller_(std::move(caller)) {}

  std::string label() const override { return window_->label(); }
  Status show() override { return window_->show(); }
  Status hide() override { return window_->hide(); }
  Status close() override { return window_->close(); }
  Status set_focus() override { return window_->set_focus(); }
  Status unminimize() override { return window_->unminimize(); }
  Result<bool> is_visible() const override { return window_->is_visible(); }
  Result<PhysicalSize> inner_size() const override { return window_->inner_size(); }
  Result<double> scale_factor() const override { return window_->scale_factor(); }
  std::vector<std::shared_ptr<Webview>> webviews() const override;
  Result<std::shared_ptr<Webview>> add_child_webview(ChildWebviewSpec spec) override {
    return window_->add_child_webview(std::move(spec));
  }

 private:
  std::shared_ptr<Window> window_;
  std::shared_ptr<CallerWebview> caller_;
};

}  // namespace plenovar::shell
