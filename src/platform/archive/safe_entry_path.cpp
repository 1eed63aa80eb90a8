#include "platform/archive/safe_entry_path.h"

#include <string>
#include <vector>

namespace plenovar::platform {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  char c = name[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::filesystem::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // Two leading separators start a UNC or device path; one starts a root.
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  if (has_drive_prefix(name)) return std::nullopt;

  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (components.empty()) return std::nullopt;
      components.pop_back();
      continue;
    }
    components.push_back(component);
  }

  std::filesystem::path path;
  for (auto component : components) path /= std::string(component);
  return path;
}

bool is_folder_entry_name(std::string_view name) {
  return !name.empty() && is_separator(name.back());
}

}  // namespace plenovar::platform
