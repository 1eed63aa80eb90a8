#include "app/folders.h"

#include <mutex>
#include <utility>

#include "app/office_local_settings.h"
#include "platform/fs/env.h"
#include "platform/fs/outside_files.h"
#include "platform/fs/system_paths.h"

namespace plenovar {

namespace fs = std::filesystem;

Result<fs::path> install_dir() {
  auto exe = platform::executable_path();
  if (!exe || !exe->has_parent_path() || exe->parent_path() == *exe)
    return fail("配布フォルダーを確認できません");
  return exe->parent_path();
}

std::optional<fs::path> data_dir_in(const EnvLookup& env) {
  // An empty variable counts as unset, and a relative XDG_DATA_HOME is
  // ignored, as the XDG base-directory convention says. A set value that is
  // not UTF-8 is an environment this program cannot read: no data folder.
  enum class Read { Unset, Unreadable, Usable };
  auto read = [&](const char* name, std::string& value) {
    auto raw = env(name);
    if (!raw || raw->empty()) return Read::Unset;
    value = std::move(*raw);
    return platform::is_valid_utf8(value) ? Read::Usable : Read::Unreadable;
  };
  constexpr std::string_view kFolder = "PlenovarCloud";
  std::string value;
  switch (read("LOCALAPPDATA", value)) {
    case Read::Usable: return platform::path_from_utf8(value) / kFolder;
    case Read::Unreadable: return std::nullopt;
    case Read::Unset: break;
  }
  switch (read("XDG_DATA_HOME", value)) {
    case Read::Usable:
      if (platform::path_from_utf8(value).is_absolute()) return platform::path_from_utf8(value) / kFolder;
      break;
    case Read::Unreadable: return std::nullopt;
    case Read::Unset: break;
  }
  if (read("HOME", value) != Read::Usable || !platform::path_from_utf8(value).is_absolute()) return std::nullopt;
  return platform::path_from_utf8(value) / ".local" / "share" / kFolder;
}

std::optional<fs::path> data_dir_opt() { return data_dir_in(platform::raw_env_var); }

Result<fs::path> data_dir() {
  if (auto dir = data_dir_opt()) return *dir;
  return fail("Windows環境を確認できません");
}

bool office_local_enabled() {
  auto dir = data_dir_opt();
  if (!dir) return false;
  // Read before any window exists: a FIFO so named must not hold the start,
  // nor a link to a device fill the memory.
  auto bytes = platform::read_outside_file(*dir / "office-local.json", kMaxOfficeLocalSettingsBytes);
  if (!bytes) return false;
  return office_local_document_enabled(*bytes);
}

bool OFFICE_LOCAL() {
  static std::once_flag once;
  static bool value = false;
  std::call_once(once, [] { value = office_local_enabled(); });
  return value;
}

std::string_view home_url_for(bool office_local) {
  return office_local ? OFFICE_SERVER_ORIGIN : CLOUD_ORIGIN;
}

std::string_view home_url() { return home_url_for(OFFICE_LOCAL()); }

}  // namespace plenovar
