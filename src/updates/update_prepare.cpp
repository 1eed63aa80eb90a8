#include "updates/update_prepare.h"

#include <string>

#include "app/launcher.h"
#include "app/runtime_lock.h"

namespace plenovar::updates {

namespace {

// The most of the kit's output kept for the message: a person reads it in a
// dialog, and a kit that prints without end must not fill the memory.
constexpr std::size_t kKeptMessageBytes = 64 * 1024;

// Invalid UTF-8 sequences become U+FFFD, one per maximal bad prefix.
std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    unsigned char low = 0x80, high = 0xBF;
    if (byte == 0xE0) low = 0xA0;
    if (byte == 0xED) high = 0x9F;
    if (byte == 0xF0) low = 0x90;
    if (byte == 0xF4) high = 0x8F;
    if (byte < 0xC2 && byte >= 0x80) length = 0;
    if (byte > 0xF4) length = 0;
    std::size_t good = length == 0 ? 0 : 1;
    while (good > 0 && good < length && i + good < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[i + good]);
      unsigned char lo = good == 1 ? low : 0x80, hi = good == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

}  // namespace

Status prepare_update_via_launcher(const Services& services) {
  auto dir = services.install_dir();
  if (!dir) return fail(dir.error());
  if (!runtime::runtime_is_ready(*dir)) return {};
  auto command = build_launcher_command(services, "update-prepare");
  if (!command) return fail(command.error());
  command->creation_flags = platform::CREATE_NO_WINDOW;
  command->stdin_mode = platform::Stdio::Null;
  command->stdout_mode = platform::Stdio::Piped;
  command->stderr_mode = platform::Stdio::Piped;
  command->kept_output_bytes = kKeptMessageBytes;
  auto child = services.launcher->spawn(*command);
  if (!child) return fail(std::string(kAssistUnknown));
  auto ended = (*child)->wait_with_output();
  if (!ended) return fail(std::string(kAssistUnknown));
  if (ended->exit_code == 0) return {};
  // Messages from the kit may be padded with ideographic spaces as well.
  return fail(std::string(runtime::trim_unicode_space(decode_utf8_lossy(ended->stdout_text))));
}

}  // namespace plenovar::updates
