/*
 * Commands that open the AI page as the "ai" window or as the "ai-inline" panel in the cloud
 * window, and that size the panel. Each one checks its arguments, the caller and the date before
 * it touches a view. A view showing a loaded local AI page is reused and only given the date, and
 * any other view is loaded afresh with a new session. The panel's open state and width sit in
 * locked app state, and each change ends with layout_inline_panel.
 */
#include "ai/ai_commands.h"

#include <cmath>
#include <string>

#include "ai/ai_views.h"
#include "ai/inline_layout.h"
#include "app/caller_checks.h"
#include "app/folders.h"
#include "app/managed_states.h"
#include "app/origin_bound_script.h"
#include "app/page_flags.h"
#include "shell/command_args.h"

namespace plenovar {

namespace {

constexpr std::string_view kOpenFromCloud = "本番画面から開いてください";
constexpr std::string_view kCheckDate = "日付を確認してください";
constexpr std::string_view kCannotOpenAi = "AI画面を開けません";
constexpr std::string_view kFromMainWindow = "本体から操作してください";
constexpr std::string_view kOpenMainWindow = "本体を開いてください";
constexpr std::string_view kFromAiView = "AI画面から操作してください";
// Optional chaining makes the script do nothing when the page has no #account-trigger element.
constexpr std::string_view kOpenAccountMenu = "document.querySelector('#account-trigger')?.click()";

// Succeeds only when the call has a webview, so callers may dereference call.webview after a
// success.
Result<std::string> caller_url(const shell::CommandCall& call) {
  if (!call.webview) return fail(std::string(kScreenUnknown));
  return call.webview->url();
}

// A view counts as loaded after a finished load of the local AI page that it
// still shows.
bool shows_loaded_page(Guarded<bool>& flag, const shell::Webview* view) {
  if (!read_page_flag(flag) || !view) return false;
  auto url = view->url();
  return url && is_local_ai_page(*url);
}

Result<bool> read_open(shell::App& app) {
  auto guard = app.state<InlineOpen>().open.lock();
  if (guard.poisoned()) return fail(std::string(kPoisonedLock));
  return *guard;
}

Status write_open(shell::App& app, bool open) {
  auto guard = app.state<InlineOpen>().open.lock();
  if (guard.poisoned()) return fail(std::string(kPoisonedLock));
  *guard = open;
  return {};
}

Status open_panel(const Services& services, shell::App& app, const std::string& date,
                  bool was_open) {
  auto& flag = app.state<InlinePage>().shows_local_page;
  auto panel = app.get_webview("ai-inline");
  if (!panel) {
    // The flag is cleared before each new view or navigation, so the view counts as not loaded
    // until the flag is set true again.
    write_page_flag(flag, false);
    auto cloud = app.get_window("cloud");
    if (!cloud) return fail(std::string(kOpenMainWindow));
    auto added = cloud->add_child_webview(inline_panel_spec(app, services.home_url(), date));
    if (!added) return fail(added.error());
    return {};
  }
  if (shows_loaded_page(flag, panel.get())) {
    // An open panel keeps its date; a reopened one gets the new date without
    // losing its chat.
    if (!was_open)
      (void)eval_in_origin(*panel, LOCAL_AI_ORIGIN, date_message(services.home_url(), date));
    return {};
  }
  write_page_flag(flag, false);
  // A page that is not loaded, or no longer shows the local AI page, is replaced by the embed URL
  // with a new session, so any chat it had is lost.
  if (!panel->navigate(inline_embed_url(date, new_session()))) return fail(std::string(kCannotOpenAi));
  return {};
}

}  // namespace

Result<shell::Json> open_ai_command(const Services& services, shell::App& app,
                                    const shell::CommandCall& call) {
  auto date = shell::required_arg<std::string>(call.args, "open_ai", "date");
  if (!date) return fail(date.error());

  auto url = caller_url(call);
  if (!url) return fail(std::string(kScreenUnknown));
  if (!is_cloud_page(call.webview->label(), *url, services.home_url()))
    return fail(std::string(kOpenFromCloud));
  if (!passes_date_test(*date)) return fail(std::string(kCheckDate));

  auto& flag = app.state<AiPage>().shows_local_page;
  auto window = app.get_window("ai");
  // A new window is built from the spec with the date and nothing more is done; null is the answer
  // on success.
  if (!window) {
    write_page_flag(flag, false);
    if (!app.create_window(ai_window_spec(app, services.home_url(), *date)))
      return fail(std::string(kCannotOpenAi));
    return nullptr;
  }

  // A failed visibility query counts as hidden, so the date is posted and the window is shown.
  bool visible = window->is_visible().value_or(false);
  auto view = app.get_webview("ai");
  if (shows_loaded_page(flag, view.get())) {
    if (!visible)
      (void)eval_in_origin(*view, LOCAL_AI_ORIGIN, date_message(services.home_url(), *date));
  } else {
    write_page_flag(flag, false);
    if (!view || !view->navigate(ai_page_url(*date, new_session())))
      return fail(std::string(kCannotOpenAi));
  }
  if (!visible) (void)window->show();
  (void)window->unminimize();
  // Unminimize failures are ignored; only a failed focus fails the command, after the window may
  // already have been shown.
  if (!window->set_focus()) return fail(std::string(kCannotOpenAi));
  return nullptr;
}

Result<shell::Json> inline_ai_command(const Services& services, shell::App& app,
                                      const shell::CommandCall& call) {
  auto open = shell::required_arg<bool>(call.args, "inline_ai", "open");
  if (!open) return fail(open.error());
  auto date = shell::required_arg<std::string>(call.args, "inline_ai", "date");
  if (!date) return fail(date.error());
  auto menu = shell::optional_arg<bool>(call.args, "inline_ai", "menu");
  if (!menu) return fail(menu.error());

  auto url = caller_url(call);
  if (!url) return fail(url.error());
  // The panel's own page may close the panel, never open it.
  bool panel_closing =
      call.webview->label() == "ai-inline" && is_local_ai_page(*url) && !*open;
  if (!is_cloud_page(call.webview->label(), *url, services.home_url()) && !panel_closing)
    return fail(std::string(kFromMainWindow));
  // The date is checked on every call, closing included, though only an opening uses it.
  if (!passes_date_test(*date)) return fail(std::string(kCheckDate));

  auto was_open = read_open(app);
  if (!was_open) return fail(was_open.error());
  if (*open) {
    if (auto opened = open_panel(services, app, *date, *was_open); !opened)
      return fail(opened.error());
  }
  // The open state is written only after open_panel has succeeded, so a failed open leaves the
  // state and the layout as they were. Closing only writes false and lays out again; the panel
  // webview is not removed here.
  if (auto written = write_open(app, *open); !written) return fail(written.error());
  if (auto laid_out = layout_inline_panel(app); !laid_out) return fail(laid_out.error());

  // After a close, menu asks the cloud page to open its account menu; a missing cloud webview or a
  // failed script is ignored.
  if (!*open && menu->value_or(false)) {
    if (auto cloud_page = app.get_webview("cloud"))
      (void)eval_in_origin(*cloud_page, services.home_url(), kOpenAccountMenu);
  }
  return nullptr;
}

Result<shell::Json> resize_inline_command(const Services&, shell::App& app,
                                          const shell::CommandCall& call) {
  auto width = shell::required_arg<double>(call.args, "resize_inline", "width");
  if (!width) return fail(width.error());

  // Only the inline panel showing the local AI page may set the width, and only to a finite
  // number.
  if (!call.webview || call.webview->label() != "ai-inline") return fail(std::string(kFromAiView));
  auto url = call.webview->url();
  if (!url) return fail(url.error());
  if (!is_local_ai_page(*url) || !std::isfinite(*width)) return fail(std::string(kFromAiView));

  {
    // The lock lives only in this block, so it is released before layout_inline_panel runs.
    auto guard = app.state<InlineWidth>().width.lock();
    if (guard.poisoned()) return fail(std::string(kPoisonedLock));
    *guard = stored_panel_width(*width);
  }
  if (auto laid_out = layout_inline_panel(app); !laid_out) return fail(laid_out.error());
  return nullptr;
}

}  // namespace plenovar
