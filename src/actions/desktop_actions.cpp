#include "actions/desktop_actions.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "actions/office_server.h"
#include "app/caller_checks.h"
#include "app/origin_bound_script.h"

namespace plenovar {

namespace {

using platform::CREATE_NEW_CONSOLE;
using platform::CREATE_NO_WINDOW;
using platform::Stdio;

// How often the "configure" thread looks whether its process has ended.
constexpr std::chrono::milliseconds kConfigureLook{200};

// The words that start a launcher process and are let go at once.
struct PlainWord {
  std::string_view word;
  std::uint32_t creation_flags;
};
constexpr PlainWord kPlainWords[] = {
    {"codex", CREATE_NEW_CONSOLE},  {"check", CREATE_NEW_CONSOLE},
    {"terminal", CREATE_NEW_CONSOLE}, {"mcp-register", CREATE_NEW_CONSOLE},
    {"guide", CREATE_NO_WINDOW},    {"browser", CREATE_NO_WINDOW},
    {"console", CREATE_NO_WINDOW},  {"ai-helper", CREATE_NO_WINDOW},
    {"kaipoke-setup", CREATE_NO_WINDOW},
};

Result<std::string> start_plain(const Services& services, std::string_view word,
                                std::uint32_t flags) {
  auto command = build_launcher_command(services, word);
  if (!command) return fail(command.error());
  command->creation_flags = flags;
  auto child = services.launcher->spawn(*command);
  if (!child) return fail("起動できません。配布フォルダーを確認してください");
  return std::string(kStarted);  // the child is let go with its handle
}

Result<std::string> start_kaipoke(shell::App& app, const Services& services) {
  auto command = build_launcher_command(services, "kaipoke");
  if (!command) return fail(command.error());
  command->creation_flags = CREATE_NO_WINDOW;
  command->stdout_mode = Stdio::Null;
  command->stderr_mode = Stdio::Null;
  // Tracked children end with the program, also when it does not end
  // through the cloud window's close.
  command->ends_with_this_process = true;
  // Prune, test, start and append under one lock, so that concurrent calls
  // start at most one assist.
  auto children = app.state<Processes>().children.lock();
  if (children.poisoned()) return fail(std::string(kStateUnknown));
  prune_exited_children(*children);
  // Only a running Kaipoke assist counts: the office PC server is tracked in
  // the same list and must not keep the assist from starting.
  bool running = std::any_of(children->begin(), children->end(),
                             [](const TrackedChild& child) { return child.word == "kaipoke"; });
  if (running) return std::string("カイポケ補助は起動済みです");
  auto child = services.launcher->spawn(*command);
  if (!child) return fail("補助機能を起動できません");
  children->push_back({"kaipoke", std::move(*child)});
  return std::string(kStarted);
}

Result<std::string> start_configure(shell::App& app, const Services& services) {
  auto command = build_launcher_command(services, "configure");
  if (!command) return fail(command.error());
  command->creation_flags = CREATE_NO_WINDOW;
  if (CONFIGURE_RUNNING.exchange(true)) return std::string("ブラウザーでGoogleログインを続けてください");
  try {
    services.start_thread([&app, services, command = std::move(*command)]() mutable {
      watch_configure_helper(app, services, std::move(command));
    });
  } catch (...) {
    CONFIGURE_RUNNING.store(false);
    throw;
  }
  return std::string("ブラウザーでGoogleログインしてください。接続後、アプリへ自動で戻ります");
}

Status start_office_server(shell::App& app, const Services& services) {
  if (probe_office_server(services))
    return fail("事務所PCのサーバーの番号（8768）を別のプログラムが使っています。PCを再起動してください");
  auto command = build_launcher_command(services, "local-server");
  if (!command) return fail(command.error());
  command->stdout_mode = Stdio::Null;
  command->stderr_mode = Stdio::Null;
  command->ends_with_this_process = true;
  auto child = services.launcher->spawn(*command);
  if (!child) return fail("事務所PCのサーバーを起動できません");
  // The cloud window's engine starts while the server comes up, so that
  // its page loads the moment the port answers.
  app.warm_up_webview();
  if (auto up = wait_for_office_server(services, **child); !up) {
    (void)(*child)->kill();
    return up;
  }
  auto children = app.state<Processes>().children.lock();
  // Dropping the handle closes it; the server is not killed.
  if (children.poisoned()) return fail(std::string(kStateUnknown));
  children->push_back({"local-server", std::move(*child)});
  return {};
}

Result<std::string> open_cloud(shell::App& app, const Services& services) {
  if (services.office_local())
    if (auto server = start_office_server(app, services); !server) return fail(server.error());

  auto helper = build_launcher_command(services, "ai-helper");
  if (!helper) return fail(helper.error());
  helper->creation_flags = CREATE_NO_WINDOW;
  helper->stdout_mode = Stdio::Null;
  helper->stderr_mode = Stdio::Null;
  if (!services.launcher->spawn(*helper)) return fail("AI補助を起動できません");

  auto hide_home = [&app] {
    if (auto home = app.get_window("home")) (void)home->hide();
  };
  if (auto cloud = app.get_window("cloud")) {
    if (!cloud->set_focus()) return fail("画面を開けません");
    hide_home();
    return std::string("本番画面を開きました");
  }
  if (!services.open_cloud_window(app, services)) return fail("本番画面を開けません。WebView2を確認してください");
  hide_home();
  return std::string("本番の月間予定を開きました。保存操作は現在のクラウドDBへ反映されます");
}

}  // namespace

Result<std::string> run_desktop_action(shell::App& app, const Services& services,
                                       std::string_view word) {
  if (word == "cloud") return open_cloud(app, services);
  if (word == "updates") {
    if (auto opened = services.open_updates_window(app); !opened) return fail(opened.error());
    return std::string("更新画面を開きました");
  }
  for (const auto& plain : kPlainWords)
    if (word == plain.word) return start_plain(services, word, plain.creation_flags);
  if (word == "kaipoke") return start_kaipoke(app, services);
  if (word == "configure") return start_configure(app, services);
  return fail(std::string(kUnknownAction));
}

void prune_exited_children(std::vector<TrackedChild>& children) {
  std::erase_if(children, [](const TrackedChild& child) {
    auto state = child.process->try_wait();
    return state && state->has_value();
  });
}

void kill_tracked_children(Processes& processes) {
  auto children = processes.children.lock();
  if (children.poisoned()) return;
  for (auto& child : *children) (void)child.process->kill();
}

void watch_configure_helper(shell::App& app, const Services& services, LauncherCommand command) {
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Null;
  bool signed_in = false;
  bool program_ending = false;
  // A start or wait that breaks down counts as a failed sign-in: nothing may
  // skip clearing the flag, or every later "configure" would be refused.
  try {
    if (auto child = services.launcher->spawn(command)) {
      // Looked at between pauses rather than waited for, so that the end of
      // the program ends this thread too; the sign-in goes on without it.
      for (;;) {
        auto state = (*child)->try_wait();
        if (!state) break;
        if (*state) {
          signed_in = **state == 0;
          break;
        }
        if (!services.thread_pause(kConfigureLook)) {
          program_ending = true;
          break;
        }
      }
    }
  } catch (...) {
  }
  CONFIGURE_RUNNING.store(false);
  if (program_ending) return;

  // A broken invariant beyond this point ends the thread, not the program.
  try {
    auto cloud = app.get_webview("cloud");
    if (signed_in) {
      if (cloud)
        (void)eval_in_origin(*cloud, services.home_url(), kReloadAfterSignIn);
      else
        (void)run_desktop_action(app, services, "cloud");
    } else if (cloud) {
      (void)eval_in_origin(*cloud, services.home_url(), kReconnectFailedEvent);
    }
  } catch (...) {
  }
}

}  // namespace plenovar
