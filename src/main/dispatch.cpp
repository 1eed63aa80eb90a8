#include "main/dispatch.h"

#include <exception>
#include <string>
#include <string_view>

#include "actions/action_commands.h"
#include "actions/kaipoke_request.h"
#include "ai/ai_commands.h"
#include "ai/ai_relay.h"
#include "approvals/approvals.h"
#include "cloud/connection_token.h"
#include "runtime/runtime_command.h"
#include "updates/update_command.h"

namespace plenovar {

namespace {

enum class Runs { MainThread, Task };

// A command body takes its arguments out of the call, checks its caller and
// does its work; what it returns is the page's answer.
using CommandBody = Result<shell::Json> (*)(const Services&, shell::App&, const shell::CommandCall&);
// A body that answers through the call's reply channel itself: one that
// hands the end of its work to a blocking job instead of waiting for it.
using AnsweringBody = void (*)(const Services&, shell::App&, const shell::CommandCall&);

struct CommandEntry {
  std::string_view name;
  Runs runs;
  CommandBody body;
  AnsweringBody answering = nullptr;
};

constexpr CommandEntry kCommands[] = {
    {"action", Runs::Task, &action_command},
    {"desktop_action", Runs::Task, &desktop_action_command},
    {"desktop_token", Runs::MainThread, &desktop_token_command},
    {"approval_command", Runs::MainThread, &approval_command_call},
    {"runtime_command", Runs::MainThread, &runtime::runtime_command_call},
    {"open_ai", Runs::Task, &open_ai_command},
    {"inline_ai", Runs::Task, &inline_ai_command},
    {"resize_inline", Runs::Task, &resize_inline_command},
    {"ai_request", Runs::Task, &ai_request_command},
    {"ai_reply", Runs::Task, &ai_reply_command},
    {"kaipoke_request", Runs::Task, nullptr, &kaipoke_request_command},
    {"update_command", Runs::Task, &updates::update_command_call},
};

// A broken invariant ends the command that meets it (a lock it held stays
// poisoned), not the program, and the page still hears that it failed.
template <class Body>
void answer_even_if_it_throws(const shell::CommandCall& call, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    call.reply.send(fail(std::string("task failed: ") + e.what()));
  } catch (...) {
    call.reply.send(fail("task failed"));
  }
}

}  // namespace

bool dispatch_command(const Services& services, shell::App& app, shell::CommandCall call) {
  for (const auto& command : kCommands) {
    if (call.name != command.name) continue;
    if (command.runs == Runs::MainThread) {
      answer_even_if_it_throws(call, [&] { call.reply.send(command.body(services, app, call)); });
    } else {
      app.tasks().spawn([services, &app, command, call = std::move(call)] {
        answer_even_if_it_throws(call, [&] {
          if (command.answering)
            command.answering(services, app, call);
          else
            call.reply.send(command.body(services, app, call));
        });
      });
    }
    return true;
  }
  return false;
}

}  // namespace plenovar
