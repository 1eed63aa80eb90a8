#include "platform/process/windows_command_line.h"

#include <cstddef>
#include <string_view>

namespace plenovar::platform {

namespace {

bool needs_quotes(std::string_view arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// Backslashes count as escapes only before a quote; a run of n of them
// before a quote (a literal one, or the closing one) becomes 2n.
void append_argument(std::string& line, std::string_view arg) {
  if (!needs_quotes(arg)) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

Result<std::string> windows_command_line(const std::string& program,
                                         const std::vector<std::string>& args) {
  if (program.find('"') != std::string::npos)
    return fail("a program name cannot hold a quote: " + program);
  if (program.find('\0') != std::string::npos) return fail("a program name cannot hold a NUL");
  std::string line = "\"" + program + "\"";
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return fail("an argument cannot hold a NUL");
    line += ' ';
    append_argument(line, arg);
  }
  return line;
}

}  // namespace plenovar::platform
