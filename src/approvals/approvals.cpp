#include "approvals/approvals.h"

#include "app/caller_checks.h"
#include "app/folders.h"
#include "app/request_id.h"
#include "approvals/approval_cards.h"
#include "platform/fs/files.h"
#include "platform/fs/folder_listing.h"
#include "platform/fs/outside_files.h"
#include "shell/command_args.h"

namespace plenovar {

namespace {

constexpr std::string_view kApprovalsFolder = "approvals";

// The extension is exactly "json"; a name that is only ".json" has none.
bool has_json_extension(std::string_view name) {
  return name.size() > 5 && name.ends_with(".json");
}

// The age in whole seconds; a time in the future counts as no age at all.
std::chrono::seconds age_of(std::chrono::system_clock::time_point modified,
                            std::chrono::system_clock::time_point now) {
  if (modified >= now) return std::chrono::seconds(0);
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified);
}

// The request file of a listed entry: only a regular file is one. A link,
// FIFO or folder so named is nobody's request: it never stands first in the
// list, where every press would answer for it.
std::optional<ListedRequest> listed_request(const platform::ListedEntry& entry) {
  auto id = request_file_id(entry.name());
  if (!id) return std::nullopt;
  auto info = platform::entry_info(entry.path());
  if (!info || info->kind != platform::EntryKind::regular) return std::nullopt;
  return ListedRequest{std::string(*id), info->size, info->modified};
}

// Runs on the UI thread: it lists the folder and looks the cards up, and
// reads no request itself (the watcher does, off this thread).
Result<shell::Json> list_requests(ApprovalCards& read, shell::Window& calling_window,
                                  const std::filesystem::path& folder) {
  auto cards = shell::Json::array();
  bool unread = false;
  bool listed = platform::visit_folder(folder, [&](const platform::ListedEntry& entry) {
    auto request = listed_request(entry);
    if (!request) return;
    if (auto card = read.card(*request))
      cards.push_back(*std::move(card));
    else
      unread = true;  // new or changed since the watcher's last pass
  });
  if (!listed) return fail("確認を読めません");
  // Nothing left to decide: the window has done its job.
  if (cards.empty() && !unread) (void)calling_window.close();
  return shell::Json{{"cards", std::move(cards)}};
}

Result<shell::Json> decide_request(ApprovalCards& read, shell::Window& calling_window,
                                   const std::filesystem::path& folder,
                                   const std::optional<std::string>& id, std::optional<bool> approve) {
  if (!id || !is_request_id(*id)) return fail("確認を選択してください");
  auto request = folder / (*id + ".json");
  auto entry = platform::entry_info(request);
  if (!entry || entry->kind != platform::EntryKind::regular) return fail("確認が期限切れです");
  bool approved = approve.value_or(false);
  if (!platform::write_answer_file(folder / (*id + ".result"), approved ? "true" : "false"))
    return fail("結果を書き込めません");
  // A request that cannot be removed stays listed until the watcher ages
  // it out; its answer is already there.
  (void)platform::remove_file(request);
  return list_requests(read, calling_window, folder);
}

}  // namespace

shell::WindowSpec approval_window_spec() {
  auto spec = app_page_window_spec("approval", std::string(kApprovalWindowTitle), "approval.html",
                                   {560.0, 520.0});
  spec.always_on_top = true;
  return spec;
}

std::filesystem::path approvals_folder(const std::filesystem::path& data_folder) {
  return data_folder / kApprovalsFolder;
}

void approval_watch_pass(shell::App& app, const std::filesystem::path& folder,
                         std::chrono::system_clock::time_point now) {
  bool waiting = false;
  std::vector<ListedRequest> requests;
  platform::visit_folder(folder, [&](const platform::ListedEntry& entry) {
    auto info = platform::entry_info(entry.path());
    if (!info) return;
    if (age_of(info->modified, now) > kApprovalMaxAge) {
      // Stale requests and stale answers alike; a folder stays, and a link
      // goes itself, never what it leads to.
      (void)platform::remove_file(entry.path());
      return;
    }
    if (info->kind != platform::EntryKind::regular) return;
    if (has_json_extension(entry.name())) waiting = true;
    // The entry's state is already at hand: listed_request would ask again.
    if (auto id = request_file_id(entry.name()))
      requests.push_back({std::string(*id), info->size, info->modified});
  });
  app.state<ApprovalCards>().refresh(folder, requests);
  if (waiting && !app.get_window("approval")) (void)app.create_window(approval_window_spec());
}

void watch_approvals(shell::App& app, const ApprovalWatchSettings& settings) {
  // The data folder follows from the environment, which stays as it is
  // while the program runs: asked once, so that an idle pass only lists the
  // folder. Without one now there will never be one.
  auto data_folder = settings.data_folder();
  if (!data_folder) return;
  auto folder = approvals_folder(*data_folder);
  while (settings.pause(settings.interval))
    approval_watch_pass(app, folder, std::chrono::system_clock::now());
}

Result<shell::Json> approval_command(ApprovalCards& read, shell::Window* calling_window,
                                     std::string_view action,
                                     const std::optional<std::string>& id,
                                     std::optional<bool> approve) {
  if (!calling_window || calling_window->label() != "approval")
    return fail("確認画面から実行してください");
  auto data_folder = data_dir();
  if (!data_folder) return fail(data_folder.error());
  auto folder = approvals_folder(*data_folder);
  if (action == "list") return list_requests(read, *calling_window, folder);
  if (action == "decide") return decide_request(read, *calling_window, folder, id, approve);
  return fail("未対応の操作です");
}

Result<shell::Json> approval_command_call(const Services&, shell::App& app,
                                          const shell::CommandCall& call) {
  if (!call.window) return fail(call.window.error());
  constexpr std::string_view kName = "approval_command";
  auto action = shell::required_arg<std::string>(call.args, kName, "action");
  if (!action) return fail(action.error());
  auto id = shell::optional_arg<std::string>(call.args, kName, "id");
  if (!id) return fail(id.error());
  auto approve = shell::optional_arg<bool>(call.args, kName, "approve");
  if (!approve) return fail(approve.error());
  return approval_command(app.state<ApprovalCards>(), call.window->get(), *action, *id, *approve);
}

}  // namespace plenovar
