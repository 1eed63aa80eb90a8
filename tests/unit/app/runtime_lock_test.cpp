/*
 * Tests the runtime lock and pack checks. parse_runtime_lock accepts a JSON object whose id, url,
 * sha256 and size meet strict rules, and gives one message for any broken rule. read_runtime_lock
 * reads kit/runtime.lock.json under a folder and tells a missing or undecodable file apart from
 * one that does not parse. check_runtime_pack compares the trimmed runtime/.pack text with an id
 * and also needs runtime/python/python.exe as a regular file, and runtime_is_ready needs both the
 * lock and a matching pack.
 */
#include "app/runtime_lock.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace plenovar::runtime {
namespace {

using testing::TempDir;

// 16 hex digits; the cases below show that 15 or 17 digits are refused.
const std::string kId = "0123456789abcdef";
const std::string kSha = std::string(64, 'a');

// size is spliced in as raw JSON text, so a test can pass a float, a string or an out-of-range
// literal.
std::string lock_json(const std::string& id, const std::string& url, const std::string& sha,
                      const std::string& size) {
  return R"({"id":")" + id + R"(","url":")" + url + R"(","sha256":")" + sha +
         R"(","size":)" + size + "}";
}

// The only accepted url form: the base, then the id exactly as written in the lock, then ".zip".
std::string good_url(const std::string& id = kId) { return RUNTIME_BASE_URL + id + ".zip"; }

TEST(RuntimeLock, AcceptsValidLockAndLowersDigest) {
  std::string upper_id = "0123456789ABCDEF";
  auto lock = parse_runtime_lock(
      lock_json(upper_id, good_url(upper_id), std::string(64, 'F'), "18446744073709551615"));
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_EQ(lock->id, upper_id);
  EXPECT_EQ(lock->sha256, std::string(64, 'f'));
  EXPECT_EQ(lock->size, 18446744073709551615ULL);
  EXPECT_EQ(lock->url, good_url(upper_id));

  // substr(1) drops the object's opening brace so the extra member goes first; unknown members are
  // ignored.
  auto extra = parse_runtime_lock(R"({"extra":[1,2],)" + lock_json(kId, good_url(), kSha, "5").substr(1));
  EXPECT_TRUE(extra) << extra.error();
}

TEST(RuntimeLock, EveryBrokenRuleGivesTheSameMessage) {
  struct Case {
    const char* what;
    std::string text;
  };
  std::string base = RUNTIME_BASE_URL;
  // Size must be a positive JSON integer that fits 64 bits, so 0, -1, 123.0, 1e3 and 2^64 all
  // fail. The url must match its id letter for letter, including case.
  std::vector<Case> cases = {
      {"size as float", lock_json(kId, good_url(), kSha, "123.0")},
      {"size as string", lock_json(kId, good_url(), kSha, "\"123\"")},
      {"size negative", lock_json(kId, good_url(), kSha, "-1")},
      {"size zero", lock_json(kId, good_url(), kSha, "0")},
      {"size exponent", lock_json(kId, good_url(), kSha, "1e3")},
      {"size too large", lock_json(kId, good_url(), kSha, "18446744073709551616")},
      {"id 15", lock_json(kId.substr(1), good_url(kId.substr(1)), kSha, "5")},
      {"id 17", lock_json(kId + "0", good_url(kId + "0"), kSha, "5")},
      {"id not hex", lock_json("0123456789abcdeg", good_url("0123456789abcdeg"), kSha, "5")},
      {"sha 63", lock_json(kId, good_url(), kSha.substr(1), "5")},
      {"sha not hex", lock_json(kId, good_url(), kSha.substr(1) + "z", "5")},
      {"url other host", lock_json(kId, "https://example.com/releases/runtime/" + kId + ".zip", kSha, "5")},
      {"url http", lock_json(kId, "http" + good_url().substr(5), kSha, "5")},
      {"url query", lock_json(kId, good_url() + "?x=1", kSha, "5")},
      {"url case", lock_json(kId, base + "0123456789ABCDEF.zip", kSha, "5")},
      {"url missing", R"({"id":")" + kId + R"(","sha256":")" + kSha + R"(","size":5})"},
      {"array", "[1,2]"},
      {"string", "\"text\""},
      {"empty object", "{}"},
  };
  for (const auto& c : cases) {
    auto lock = parse_runtime_lock(c.text);
    ASSERT_FALSE(lock) << c.what;
    EXPECT_EQ(lock.error(), "実行環境の情報が正しくありません") << c.what;
  }
}

TEST(RuntimeLock, UnreadableOrUnparsableFiles) {
  TempDir dir;
  // A folder with no lock file at all.
  EXPECT_EQ(read_runtime_lock(dir.path()).error(), "実行環境の情報がありません");

  // Content that is not valid UTF-8 (a 0xFF byte never is) is reported like a missing lock, not as
  // a parse failure.
  dir.write("kit/runtime.lock.json", "\xff\xfe{}");
  EXPECT_EQ(read_runtime_lock(dir.path()).error(), "実行環境の情報がありません");

  std::string good = lock_json(kId, good_url(), kSha, "5");
  // Bytes before the object, trailing text, two objects, empty text and a cut-off object all fail
  // as unparsable.
  for (std::string bad : {"\xEF\xBB\xBF" + good, good + " x", good + good, std::string(""),
                          std::string("{")}) {
    dir.write("kit/runtime.lock.json", bad);
    EXPECT_EQ(read_runtime_lock(dir.path()).error(), "実行環境の情報を読めません") << bad;
  }

  // White space around the object is allowed.
  dir.write("kit/runtime.lock.json", " \r\n" + good + "\n\t ");
  EXPECT_TRUE(read_runtime_lock(dir.path()));
}

TEST(RuntimePack, MatchesTrimmedIdAndNeedsTheInterpreter) {
  TempDir dir;
  dir.write("kit/runtime.lock.json", lock_json(kId, good_url(), kSha, "5"));
  // A lock alone is not enough while no pack file exists.
  EXPECT_FALSE(runtime_is_ready(dir.path()));

  dir.write("runtime/.pack", kId);
  EXPECT_FALSE(check_runtime_pack(dir.path(), kId)) << "no interpreter yet";
  dir.write("runtime/python/python.exe", "#!");
  // Lock, a pack holding the id and the interpreter file together make the runtime ready.
  EXPECT_TRUE(runtime_is_ready(dir.path()));

  struct Case {
    std::string pack;
    bool matches;
  };
  // Unicode white space around the id is trimmed, but a case change, extra characters, a byte that
  // is not valid UTF-8 and empty text still fail.
  std::vector<Case> cases = {
      {kId + "\r\n", true},
      {"  " + kId + "  ", true},
      {"\xE3\x80\x80" + kId + "\xE3\x80\x80", true},  // ideographic space
      {"\xC2\xA0" + kId + "\t", true},                // no-break space
      {"0123456789ABCDEF", false},
      {kId + "x", false},
      {"\xff" + kId, false},
      {"", false},
  };
  for (const auto& c : cases) {
    dir.write("runtime/.pack", c.pack);
    EXPECT_EQ(check_runtime_pack(dir.path(), kId), c.matches) << c.pack;
  }
}

TEST(RuntimePack, InterpreterFolderDoesNotCount) {
  TempDir dir;
  dir.write("runtime/.pack", kId);
  // A folder at the interpreter's path is not taken as the interpreter.
  dir.mkdir("runtime/python/python.exe");
  EXPECT_FALSE(check_runtime_pack(dir.path(), kId));
}

TEST(RuntimePack, TrimsOnlyWhiteSpace) {
  // Only the ends are trimmed: the inner space stays, and a string of nothing but white space
  // becomes empty.
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x83" "a b\xE2\x80\xA8"), "a b");
  EXPECT_EQ(trim_unicode_space("\xE3\x81\x82"), "\xE3\x81\x82");  // あ is not space
  EXPECT_EQ(trim_unicode_space(" \n "), "");
}

}  // namespace
}  // namespace plenovar::runtime
