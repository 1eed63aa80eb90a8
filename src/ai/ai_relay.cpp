/*
 * Carries messages between the AI views and the cloud page. ai_request checks that the caller is
 * an AI view on the local page, that the request type is known and fits the size limit, and that
 * the view's URL names a session, then dispatches it into the cloud page. ai_reply checks that the
 * caller is the cloud page and that the answer is known and fits its limit, then routes it by
 * session either to an answer file in "screen-moves" or to the view whose URL carries that
 * session. The two command functions pull the arguments out of a shell call first, and every
 * refusal is a failure with a fixed message.
 */
#include "ai/ai_relay.h"

#include "ai/ai_messages.h"
#include "ai/ai_views.h"
#include "ai/screen_move_files.h"
#include "app/caller_checks.h"
#include "app/folders.h"
#include "app/origin_bound_script.h"
#include "app/request_id.h"
#include "platform/net/url.h"
#include "shell/command_args.h"

namespace plenovar {

namespace {

constexpr std::string_view kNotFromAiView = "AI画面から実行してください";
constexpr std::string_view kUnknownRequest = "未対応の要求です";
constexpr std::string_view kReopenAiView = "AI画面を開き直してください";
constexpr std::string_view kNotFromCloud = "本番画面から実行してください";
constexpr std::string_view kUnknownReply = "未対応の応答です";

Result<shell::Json> refuse(std::string_view message) { return fail(std::string(message)); }

// Both drop the underlying error text, so the caller sees only the fixed message.
std::string_view ai_window_unreachable_error(const std::string&) { return "AI画面へ接続できません"; }
std::string_view result_write_error(const std::string&) { return "結果を書き込めません"; }

// data.at("type") below cannot throw because ai_reply has already passed is_reply_type; a missing
// or non-string "id" becomes "" and is then refused by is_request_id.
Result<shell::Json> reply_to_screen_move(const Services& services, const shell::Json& data) {
  auto id_member = data.find("id");
  std::string id =
      id_member != data.end() && id_member->is_string() ? id_member->get<std::string>() : "";
  if (is_not_screen_opened(data.at("type"))) return refuse(kUnknownReply);
  if (!is_request_id(id)) return refuse(kUnknownReply);
  auto dir = services.data_dir();
  if (!dir) return fail(dir.error());
  auto opened = data.find("opened");
  // Only the boolean true counts as opened; any other value, or none, writes "false".
  bool done = opened != data.end() && opened->is_boolean() && opened->get<bool>();
  if (auto written = write_screen_move_answer(screen_moves_folder(*dir), id, done); !written)
    return refuse(result_write_error(written.error()));
  return shell::Json(nullptr);
}

Result<shell::Json> reply_to_ai_view(const Services& services, shell::App& app,
                                     const std::string& session, const shell::Json& data) {
  // The URL is read again and its origin and session retested just before the script runs, so an
  // answer goes only into a view whose current page is still the local AI page with that session.
  auto view = find_session_window(app, session);
  if (!view) return refuse("AI画面は閉じています");
  auto url = view->url();
  if (!url) return refuse(kScreenUnknown);
  auto parsed = platform::Url::parse(*url);
  if (!parsed || parsed->origin() != LOCAL_AI_ORIGIN ||
      !fragment_has_session(url_fragment(*url), session))
    return refuse("AI画面が変わりました");
  auto evaluated = eval_in_origin(*view, LOCAL_AI_ORIGIN, ai_view_script(services.home_url(), data));
  if (!evaluated) return refuse(ai_window_unreachable_error(evaluated.error()));
  return shell::Json(nullptr);
}

}  // namespace

Result<shell::Json> ai_request(const Services& services, const shell::Webview& caller,
                               shell::App& app, const shell::Json& data) {
  // The order is the caller's identity, then type, then size, then session, then the cloud page,
  // so each refusal reports the first failing test.
  auto url = caller.url();
  if (!url) return refuse(kScreenUnknown);
  auto label = caller.label();
  if ((label != "ai" && label != "ai-inline") || !is_local_ai_page(*url))
    return refuse(kNotFromAiView);
  // The type is tested first, so an oversized request of an unknown type is
  // refused for its type.
  if (!is_request_type(data)) return refuse(kUnknownRequest);
  // Measured on the compact text, the same form the dispatched script embeds: a request whose
  // compact form is 513 bytes is refused.
  if (compact_json(data).size() > kMaxRequestBytes) return refuse(kUnknownRequest);

  auto fragment = url_fragment(*url);
  if (!fragment) return refuse(kReopenAiView);
  auto session = session_of_fragment(*fragment);
  // A view's fragment is the page's to set; the session of the screen-move
  // files is never a view's, or the page could write their answers.
  if (!session || *session == kScreenMoveSession) return refuse(kReopenAiView);

  // The script runs only in a webview labelled "cloud" that is_cloud_page accepts for the home
  // URL.
  auto cloud = app.get_webview("cloud");
  if (!cloud) return refuse("本体を開いてください");
  auto cloud_url = cloud->url();
  if (!cloud_url) return refuse(kScreenUnknown);
  if (!is_cloud_page(cloud->label(), *cloud_url, services.home_url())) return refuse("本体を開き直してください");
  if (!eval_in_origin(*cloud, services.home_url(), cloud_request_script(data, *session)))
    return refuse("本体へ接続できません");

  // The window is raised only after a successful dispatch; a failed unminimize or focus is ignored
  // and the request still succeeds.
  if (opens_cloud_screen(data)) {
    if (auto window = app.get_window("cloud")) {
      (void)window->unminimize();
      (void)window->set_focus();
    }
  }
  return shell::Json(nullptr);
}

Result<shell::Json> ai_reply(const Services& services, const shell::Webview& caller,
                             shell::App& app, const std::string& session,
                             const shell::Json& data) {
  // The label is tested before the URL, and is_cloud_page then tests both together.
  if (caller.label() != "cloud") return refuse(kNotFromCloud);
  auto url = caller.url();
  if (!url) return refuse(kScreenUnknown);
  if (!is_cloud_page(caller.label(), *url, services.home_url())) return refuse(kNotFromCloud);
  if (!is_reply_type(data)) return refuse(kUnknownReply);
  if (compact_json(data).size() > kMaxReplyBytes) return refuse(kUnknownReply);

  // Requests carrying "mcp" are refused in ai_request, so only an answer from the cloud page
  // reaches the screen-move file branch.
  if (session == kScreenMoveSession) return reply_to_screen_move(services, data);
  return reply_to_ai_view(services, app, session, data);
}

Result<shell::Json> ai_request_command(const Services& services, shell::App& app,
                                       const shell::CommandCall& call) {
  // Arguments are read before the webview is tested, so a missing argument is reported even for a
  // call without one.
  auto data = shell::required_arg<shell::Json>(call.args, "ai_request", "data");
  if (!data) return fail(data.error());
  if (!call.webview) return refuse(kScreenUnknown);
  return ai_request(services, *call.webview, app, *data);
}

Result<shell::Json> ai_reply_command(const Services& services, shell::App& app,
                                     const shell::CommandCall& call) {
  auto session = shell::required_arg<std::string>(call.args, "ai_reply", "session");
  if (!session) return fail(session.error());
  auto data = shell::required_arg<shell::Json>(call.args, "ai_reply", "data");
  if (!data) return fail(data.error());
  if (!call.webview) return refuse(kNotFromCloud);
  return ai_reply(services, *call.webview, app, *session, *data);
}

}  // namespace plenovar
