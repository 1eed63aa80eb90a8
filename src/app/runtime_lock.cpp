/*
 * Decides whether the runtime is ready. Both the lock and the marker are read through
 * read_outside_file with a 64 KiB cap. The lock must validate, the trimmed marker must equal its
 * id, and the interpreter must be a regular file.
 */
#include "app/runtime_lock.h"

#include <algorithm>
#include <array>

#include "platform/fs/env.h"
#include "platform/fs/files.h"
#include "platform/fs/outside_files.h"
#include "platform/text/ascii_case.h"
#include "platform/text/json.h"

namespace plenovar::runtime {

namespace fs = std::filesystem;

namespace {

// The largest lock file and marker read: each holds a few dozen bytes (an id,
// an address, a digest), and 64 KiB leaves room for white space and members
// a later kit adds, while a link to a device or a huge file under either
// name is refused unread.
constexpr std::size_t kMaxRuntimeRecordBytes = 64 * 1024;

bool all_hex(std::string_view text) {
  // Both cases pass here. parse_runtime_lock then lower-cases the digest, while the id keeps the
  // case it was written in.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  // A missing key or a non-string value gives an empty string, which then fails the length checks.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON integer from 0 to 2^64-1 counts; anything else is 0.
std::uint64_t size_member(const nlohmann::json& object) {
  if (!object.is_object()) return 0;
  auto it = object.find("size");
  if (it == object.end()) return 0;
  // A non-negative integer may be stored as signed or as unsigned; both give the same value.
  // Negatives, floats such as 5.0, and strings give 0, which validation rejects.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

// Decodes one UTF-8 code point at the front of text; the text is valid UTF-8.
char32_t decode_front(std::string_view text, std::size_t& length) {
  auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) {
    length = 1;
    return c;
  }
  // The lead byte fixes the length: 0xE3 means 3 bytes, and 0x7F >> 3 = 0x0F keeps its four
  // payload bits. Each continuation byte then adds six bits.
  length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (text[k] & 0x3F);
  return cp;
}

std::size_t last_code_point_start(std::string_view text) {
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The White_Space property of Unicode.
bool is_unicode_space(char32_t c) {
  static constexpr std::array<char32_t, 25> kSpaces = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  return std::find(kSpaces.begin(), kSpaces.end(), c) != kSpaces.end();
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_unicode_space(decode_front(text, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = last_code_point_start(text);
    if (!is_unicode_space(decode_front(text.substr(start), length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

Result<RuntimeLock> parse_runtime_lock(std::string_view bytes) {
  if (!platform::is_valid_utf8(bytes)) return fail("実行環境の情報がありません");
  auto document = platform::parse_json(bytes, {kMaxRuntimeRecordBytes});
  if (!document) return fail("実行環境の情報を読めません");

  RuntimeLock lock;
  lock.id = text_member(*document, "id");
  lock.url = text_member(*document, "url");
  lock.sha256 = text_member(*document, "sha256");
  lock.size = size_member(*document);

  // The URL must be exactly the base URL plus the id as written, so an upper-case id needs the
  // same case in the URL.
  bool valid = lock.id.size() == 16 && all_hex(lock.id) && lock.sha256.size() == 64 &&
               all_hex(lock.sha256) && lock.size != 0 &&
               lock.url == RUNTIME_BASE_URL + lock.id + ".zip";
  if (!valid) return fail("実行環境の情報が正しくありません");

  std::transform(lock.sha256.begin(), lock.sha256.end(), lock.sha256.begin(), platform::ascii_lower);
  return lock;
}

Result<RuntimeLock> read_runtime_lock(const fs::path& install_dir) {
  auto bytes = platform::read_outside_file(install_dir / "kit/runtime.lock.json", kMaxRuntimeRecordBytes);
  if (!bytes) return fail("実行環境の情報がありません");
  return parse_runtime_lock(*bytes);
}

bool check_runtime_pack(const fs::path& install_dir, std::string_view id) {
  auto bytes = platform::read_outside_file(install_dir / "runtime/.pack", kMaxRuntimeRecordBytes);
  // Invalid UTF-8 is rejected first, because trimming decodes code points on the assumption that
  // the text is valid.
  if (!bytes || !platform::is_valid_utf8(*bytes)) return false;
  if (trim_unicode_space(*bytes) != id) return false;
  return platform::is_regular_file(install_dir / "runtime/python/python.exe");
}

bool runtime_is_ready(const fs::path& install_dir) {
  auto lock = read_runtime_lock(install_dir);
  return lock && check_runtime_pack(install_dir, lock->id);
}

}  // namespace plenovar::runtime
