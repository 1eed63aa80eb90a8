// The door for files that other programs leave: what the reader reads, what
// the taker takes, what the answer writer writes, whatever is under the name.
// Also run on the Windows tier, where links and FIFOs are left out.
#include "platform/fs/outside_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs/files.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

#include "fifo_probe.h"
#include "memory_probe.h"
#endif

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

OutsideFileRefusal refusal_of(const OutsideFileBytes& read) {
  EXPECT_FALSE(read) << "read " << read.value_or("").size() << " bytes";
  return read ? OutsideFileRefusal::unreadable : read.error().refusal;
}

#ifndef _WIN32
bool make_link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

// What another program may leave under a name instead of a file: links out
// of the folder (to a file, to a device, to nowhere) and a FIFO.
struct NotAFile {
  const char* name;
  fs::path target;  // empty: a FIFO
};

std::vector<NotAFile> not_a_file_cases(const fs::path& secret, const fs::path& nowhere) {
  return {{"link to a file outside", secret},
          {"link to /dev/zero", "/dev/zero"},
          {"dangling link", nowhere},
          {"FIFO", {}}};
}

// Leaves the case at `path` and runs `body`, which must return without ever
// opening a FIFO so left.
void with_left(const NotAFile& left, const fs::path& path, const std::function<void()>& body) {
  SCOPED_TRACE(left.name);
  if (left.target.empty()) {
    testing::make_fifo(path);
    EXPECT_TRUE(testing::returns_without_opening_fifo(path, body));
  } else {
    ASSERT_TRUE(make_link(left.target, path));
    body();
  }
}
#endif

TEST(OutsideFiles, ARegularFileIsReadUpToItsLimitInclusive) {
  TempDir dir;
  auto file = dir.write("request.json", "12345");
  EXPECT_EQ(read_outside_file(file, 5).value(), "12345");
  EXPECT_EQ(read_outside_file(dir.write("empty", ""), 0).value(), "");
  auto over = read_outside_file(file, 4);
  EXPECT_EQ(refusal_of(over), OutsideFileRefusal::too_large);
  EXPECT_NE(over.error().description.find("larger than 4 bytes"), std::string::npos) << over.error().description;
  EXPECT_EQ(refusal_of(read_outside_file(dir.path() / "missing", 5)), OutsideFileRefusal::unreadable);
  EXPECT_EQ(refusal_of(read_outside_file(dir.mkdir("folder"), 5)), OutsideFileRefusal::not_a_file);
}

TEST(OutsideFiles, AHugeFileIsRefusedByItsSizeUnread) {
  TempDir dir;
  auto huge = dir.path() / "huge.json";
  { auto created = File::create(huge); }
  fs::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: no disk used
  OutsideFileBytes read;
#ifndef _WIN32
  auto growth = testing::peak_memory_growth([&] { read = read_outside_file(huge, 1024 * 1024); });
  EXPECT_LT(growth.value_or(0), 64u << 20);
#else
  read = read_outside_file(huge, 1024 * 1024);
#endif
  EXPECT_EQ(refusal_of(read), OutsideFileRefusal::too_large);
}

#ifndef _WIN32
TEST(OutsideFiles, NothingButARegularFileIsReadAndNothingIsWaitedOn) {
  TempDir dir;
  TempDir outside;
  auto secret = outside.write("secret.json", R"({"enabled":true})");
  int number = 0;
  for (const auto& left : not_a_file_cases(secret, outside.path() / "missing")) {
    auto path = dir.path() / (std::to_string(++number) + ".json");
    OutsideFileBytes read;
    with_left(left, path, [&] { read = read_outside_file(path, 1024); });
    EXPECT_EQ(refusal_of(read), OutsideFileRefusal::not_a_file);
  }
}
#endif

TEST(OutsideFiles, OneTakerTakesEachFile) {
  TempDir dir;
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) dir.write(std::to_string(i) + ".json", std::to_string(i));
  // Two takers over the same folder at once, as two copies of the program.
  std::atomic<int> taken[kFiles] = {};
  auto taker = [&] {
    for (int i = 0; i < kFiles; ++i) {
      auto got = take_outside_file(dir.path() / (std::to_string(i) + ".json"), 16);
      if (!got) continue;
      EXPECT_EQ(got->value_or("?"), std::to_string(i));
      ++taken[i];
    }
  };
  std::thread first(taker);
  std::thread second(taker);
  first.join();
  second.join();
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(taken[i], 1) << i;
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(OutsideFiles, TakingLeavesAFolderAndTakesAnOversizedFileUnread) {
  TempDir dir;
  auto folder = dir.mkdir("folder.json");
  EXPECT_FALSE(take_outside_file(folder, 16));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(take_outside_file(dir.path() / "missing.json", 16));

  auto big = dir.write("big.json", std::string(17, 'x'));
  auto taken = take_outside_file(big, 16);
  ASSERT_TRUE(taken);
  EXPECT_EQ(refusal_of(*taken), OutsideFileRefusal::too_large);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder.json"});
}

#ifndef _WIN32
TEST(OutsideFiles, ALinkOrFifoIsTakenAwayUnread) {
  TempDir dir;
  TempDir outside;
  auto secret = outside.write("secret.json", "{}");
  auto link = dir.path() / "link.json";
  ASSERT_TRUE(make_link(secret, link));
  auto taken = take_outside_file(link, 16);
  ASSERT_TRUE(taken);
  EXPECT_EQ(refusal_of(*taken), OutsideFileRefusal::not_a_file);
  EXPECT_EQ(read_file(secret).value(), "{}");

  // Read under its private name, where no probe can see it: an open that
  // waited for a writer would hang this test.
  auto fifo = dir.path() / "fifo.json";
  testing::make_fifo(fifo);
  auto got = take_outside_file(fifo, 16);
  ASSERT_TRUE(got);
  EXPECT_EQ(refusal_of(*got), OutsideFileRefusal::not_a_file);
  EXPECT_TRUE(names_in(dir.path()).empty());
}
#endif

TEST(AnswerFiles, CreatedOrReplacedWithExactlyTheBytes) {
  TempDir dir;
  auto answer = dir.path() / "id.result";
  ASSERT_TRUE(write_answer_file(answer, "false"));
  EXPECT_EQ(read_file(answer).value(), "false");
  ASSERT_TRUE(write_answer_file(answer, "true"));
  EXPECT_EQ(read_file(answer).value(), "true");
  // Nothing of the write is left beside the answer.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"id.result"});
  // The folder is the requester's: it is never made.
  EXPECT_FALSE(write_answer_file(dir.path() / "missing" / "id.result", "true"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(AnswerFiles, AFolderUnderTheNameIsRefused) {
  TempDir dir;
  auto answer = dir.mkdir("id.result");
  EXPECT_FALSE(write_answer_file(answer, "true"));
  EXPECT_TRUE(fs::is_directory(answer));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"id.result"});
}

#ifndef _WIN32
TEST(AnswerFiles, ALinkOrFifoUnderTheNameIsRefusedNeverFollowedOrOpened) {
  TempDir outside;
  auto secret = outside.write("secret", "kept");
  for (const auto& left : not_a_file_cases(secret, outside.path() / "made-through-the-link")) {
    TempDir dir;
    auto answer = dir.path() / "id.result";
    Status written;
    with_left(left, answer, [&] { written = write_answer_file(answer, "true"); });
    EXPECT_FALSE(written) << left.name;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"id.result"});
  }
  EXPECT_EQ(read_file(secret).value(), "kept");
  EXPECT_FALSE(fs::exists(outside.path() / "made-through-the-link"));
}

// A full disk, as a file-size limit of two bytes shows it: the write fails
// part way, and neither an empty nor a half answer is left, nor is an
// earlier answer cut.
TEST(AnswerFiles, AFailedWriteLeavesNoAnswer) {
  TempDir dir;
  auto answer = dir.path() / "id.result";
  auto earlier = dir.path() / "earlier.result";
  ASSERT_TRUE(write_answer_file(earlier, "true"));

  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit tiny = old_limit;
  tiny.rlim_cur = 2;
  setrlimit(RLIMIT_FSIZE, &tiny);
  Status first = write_answer_file(answer, "false");
  Status second = write_answer_file(earlier, "false");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"earlier.result"});
  EXPECT_EQ(read_file(earlier).value(), "true");
}
#endif

}  // namespace
}  // namespace plenovar::platform
