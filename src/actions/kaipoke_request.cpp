#include "actions/kaipoke_request.h"

#include <exception>

#include "actions/desktop_actions.h"
#include "app/caller_checks.h"
#include "app/launcher.h"
#include "platform/text/json.h"
#include "shell/command_args.h"
#include "shell/page_call.h"

namespace plenovar {

namespace {

constexpr std::string_view kFromCloudPage = "本番画面から実行してください";

bool asks_for_ready(const shell::Json& payload) {
  if (!payload.is_object()) return false;
  auto operation = payload.find("operation");
  return operation != payload.end() && operation->is_string() && *operation == "ready";
}

}  // namespace

std::string kaipoke_result_error() { return std::string(kKaipokeResultUnreadable); }

Result<shell::Json> kaipoke_request_via_launcher(const Services& services, std::string_view text) {
  auto command = build_launcher_command(services, "kaipoke-request");
  if (!command) return fail(command.error());
  command->creation_flags = platform::CREATE_NO_WINDOW;
  command->stdin_mode = platform::Stdio::Piped;
  command->stdout_mode = platform::Stdio::Piped;
  command->stderr_mode = platform::Stdio::Null;
  // One byte past the limit tells an answer that went over it.
  command->kept_output_bytes = kKaipokeAnswerLimit + 1;

  auto child = services.launcher->spawn(*command);
  if (!child) return fail("PC補助を起動できません");
  // Dropping the handle below lets the run go on by itself: nothing is
  // killed or waited for on these failures.
  if (!(*child)->has_stdin_pipe()) return fail("入力を開けません");
  // The whole request goes in before any output is read; the kit reads its
  // input to the end first, so its output pipe cannot fill up meanwhile.
  if (!(*child)->write_stdin_and_close(text)) return fail("入力を送信できません");

  auto output = (*child)->wait_with_output();
  if (!output) return fail("PC補助の結果を取得できません");
  // The exit code is not the kit's verdict; its output is, read with the
  // bounds of the request it answers.
  auto answer = platform::parse_json(output->stdout_text, {kKaipokeAnswerLimit, shell::kMaxPageCallDepth});
  if (!answer) return fail(kaipoke_result_error());
  return *std::move(answer);
}

namespace {

// The steps before the run: the caller, the size, the Kaipoke assist for
// "ready". The request text to send, or the answer.
Result<std::string> request_text(shell::App& app, const Services& services,
                                 const shell::Webview* webview, const shell::Json& payload) {
  if (!webview || webview->label() != "cloud") return fail(std::string(kFromCloudPage));
  auto url = webview->url();
  if (!url) return fail("本体を開いてください");
  if (!is_cloud_page(webview->label(), *url, services.home_url())) return fail(std::string(kFromCloudPage));

  std::string text;
  try {
    text = payload.dump();
  } catch (const shell::Json::exception&) {
    // A string that is not valid UTF-8 has no JSON text.
    return fail("入力を確認してください");
  }
  if (text.size() > kKaipokeRequestLimit) return fail("送信量が上限を超えています");

  if (asks_for_ready(payload)) {
    if (auto started = run_desktop_action(app, services, "kaipoke"); !started)
      return fail(started.error());
  }
  return text;
}

}  // namespace

void kaipoke_request(shell::App& app, const Services& services, const shell::Webview* webview,
                     const shell::Json& payload, const shell::ReplyChannel& reply) {
  auto text = request_text(app, services, webview, payload);
  if (!text) {
    reply.reject(text.error());
    return;
  }
  // A run may never end. It holds a blocking thread while it goes on, and
  // answers from there; the worker that got here goes back to other tasks.
  app.tasks().spawn_blocking_then(
      [services, text = std::move(*text)] { return kaipoke_request_via_launcher(services, text); },
      [reply](std::optional<Result<shell::Json>> answer) {
        reply.send(answer ? std::move(*answer) : fail("PC補助の処理が終了しました"));
      });
}

void kaipoke_request_command(const Services& services, shell::App& app,
                             const shell::CommandCall& call) {
  auto payload = shell::required_arg<shell::Json>(call.args, "kaipoke_request", "payload");
  if (!payload) {
    call.reply.reject(payload.error());
    return;
  }
  kaipoke_request(app, services, call.webview.get(), *payload, call.reply);
}

}  // namespace plenovar
