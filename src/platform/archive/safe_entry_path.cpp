#include "platform/archive/safe_entry_path.h"

#include <string>
#include <vector>

#include "platform/text/ascii_case.h"

namespace plenovar::platform {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A name Windows takes for a device wherever it stands: "nul.txt" or
// "Com1 " in any folder opens the device, not a file. What counts is the
// name before its first dot, trailing spaces dropped, in any case; the ports
// take the digits 0-9 and the superscripts ¹ ² ³ (UTF-8).
bool is_device_name(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul"})
    if (equals_ignoring_ascii_case(stem, device)) return true;
  if (stem.size() < 4) return false;
  std::string_view kind = stem.substr(0, 3);
  if (!equals_ignoring_ascii_case(kind, "com") && !equals_ignoring_ascii_case(kind, "lpt")) return false;
  std::string_view port = stem.substr(3);
  if (port.size() == 1) return port[0] >= '0' && port[0] <= '9';
  return port == "\xc2\xb9" || port == "\xc2\xb2" || port == "\xc2\xb3";
}

}  // namespace

std::optional<std::filesystem::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // Two leading separators start a UNC or device path; one starts a root.
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  // A colon starts a drive ("C:") or names a stream of a file ("a.txt:s"),
  // which Windows writes beside the file's own data.
  if (name.find(':') != std::string_view::npos) return std::nullopt;

  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (is_device_name(component)) return std::nullopt;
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
