#include "app/folders.h"

#include <mutex>
#include <system_error>

#include "app/office_local_settings.h"
#include "platform/env.h"
#include "platform/files.h"

namespace plenovar {

namespace fs = std::filesystem;

Result<fs::path> install_dir() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path() || exe.parent_path() == exe)
    return fail("配布フォルダーを確認できません");
  return exe.parent_path();
}

std::optional<fs::path> data_dir_opt() {
  auto base = platform::env_var("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return fs::path(*base) / "PlenovarCloud";
}

Result<fs::path> data_dir() {
  if (auto dir = data_dir_opt()) return *dir;
  return fail("Windows環境を確認できません");
}

bool office_local_enabled() {
  auto dir = data_dir_opt();
  if (!dir) return false;
  auto bytes = platform::read_file(*dir / "office-local.json");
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
