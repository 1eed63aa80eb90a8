/*
 * Downloads the runtime archive into a part file, resuming from that file's current length, and
 * proves it against the lock's size and SHA-256. download_runtime_archive makes up to three
 * attempts. Each download_attempt fetches the missing bytes through an HTTP client whose head and
 * body callbacks feed a BodyReceiver, then checks the digest. The receiver hashes while it writes
 * when the file starts at byte zero, so only a resumed or already complete file is read again on
 * the blocking pool. Each attempt ends verified, to be retried, or final.
 */
#include "runtime/download.h"

#include <optional>

#include "platform/crypto/sha256.h"
#include "runtime/content_range.h"
#include "runtime/digest.h"
#include "runtime/part_file.h"

namespace plenovar::runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCannotRemove = "一時ファイルを消せません";
constexpr const char* kNoClient = "通信の準備に失敗しました";
constexpr const char* kCannotDownload = "実行環境をダウンロードできません";
constexpr const char* kCannotResume = "ダウンロードを再開できませんでした";
constexpr const char* kCannotCreate = "一時ファイルを作れません";
constexpr const char* kBodyBroken = "ダウンロードが途中で切れました";
constexpr const char* kWrongFile = "実行環境のファイルを確認できませんでした";
constexpr const char* kDiskFull = "ディスクに書き込めません。空き容量を確認してください";

AttemptOutcome retry(std::string message) { return {AttemptKind::retry, std::move(message)}; }

// Receives one response into the part file. Whatever makes it stop records
// the message the attempt ends with.
class BodyReceiver {
 public:
  BodyReceiver(const RuntimeLock& lock, const ProgressPublisher& progress, const fs::path& part_file,
               std::uint64_t offset)
      : lock_(lock), progress_(progress), part_file_(part_file), offset_(offset) {}

  platform::HttpFlow on_head(const platform::HttpHead& head) {
    // Any 4xx or 5xx status ends the attempt before the part file is opened.
    if (head.status >= 400 && head.status <= 599) return stop(kCannotDownload);
    bool append = false;
    if (offset_ > 0 && head.status == 206) {
      auto start = parse_content_range(header_text(head.header("Content-Range")));
      // A resume is accepted only when the range starts exactly at the part file's length: with
      // 1,000 bytes on disk the answer must read "bytes 1000-..."; otherwise the part file is
      // removed so that the next attempt starts over.
      if (start != offset_) {
        remove_part_file(part_file_);
        return stop(kCannotResume);
      }
      append = true;
    } else {
      offset_ = 0;  // a server that ignores the range sends the whole file
    }
    file_ = PartFileWriter::open(part_file_, append);
    if (!file_) return stop(kCannotCreate);
    // written_ counts bytes of the whole file, so a resumed download continues counting from the
    // offset.
    written_ = offset_;
    // A file written from its first byte is digested as it arrives, so that
    // it need not be read again; a resumed one is read once at the end.
    if (offset_ == 0) digest_ = platform::Sha256::start();
    return platform::HttpFlow::go_on;
  }

  platform::HttpFlow on_piece(std::span<const char> piece) {
    // Written as a subtraction so that the sum can't overflow. written_ starts at no more than
    // lock_.size, because download_attempt removes a longer part file, and each accepted piece
    // fits. With a size of 5,000 and 4,900 written, a 200-byte piece is too much and the part file
    // is removed.
    if (piece.size() > lock_.size - written_) {
      file_->close();
      remove_part_file(part_file_);
      return stop(kWrongFile);
    }
    // A failed write closes the file but keeps it, so a later attempt can resume from its length.
    if (!file_->write(piece)) {
      file_->close();
      return stop(kDiskFull);
    }
    if (digest_) digest_->add(piece);
    written_ += piece.size();
    // Progress is reported only when a publisher is set, as bytes of the whole file against the
    // expected size.
    if (progress_) progress_(written_, lock_.size);
    return platform::HttpFlow::go_on;
  }

  // The digest of the whole file when it was written from its first byte.
  std::optional<std::string> digest() {
    if (!digest_) return std::nullopt;
    return digest_->finish();
  }

  // The attempt's message when the response did not end in a complete body.
  const std::optional<std::string>& failure() const { return failure_; }

  void close() {
    if (file_) file_->close();
  }

 private:
  platform::HttpFlow stop(const char* message) {
    failure_ = message;
    return platform::HttpFlow::stop;
  }

  const RuntimeLock& lock_;
  const ProgressPublisher& progress_;
  const fs::path& part_file_;
  std::uint64_t offset_;
  std::uint64_t written_ = 0;
  std::optional<PartFileWriter> file_;
  std::optional<platform::Sha256> digest_;
  std::optional<std::string> failure_;
};

// Fetches the archive from the offset on, with the digest of the whole file
// when it was written from its first byte; an error is the attempt's retry
// message.
Result<std::optional<std::string>> fetch_missing_bytes(const RuntimeLock& lock, const ProgressPublisher& progress,
                                                       const fs::path& part_file, std::uint64_t offset,
                                                       const platform::HttpClientFactory& clients) {
  auto client = clients();
  if (!client) return fail(kNoClient);

  platform::HttpRequest request{lock.url, std::nullopt};
  // The Range header asks for everything from the part file's length on, for example
  // "bytes=1000-".
  if (offset > 0) request.extra_header = platform::HttpHeader{"Range", "bytes=" + std::to_string(offset) + "-"};

  BodyReceiver receiver(lock, progress, part_file, offset);
  platform::HttpHandlers handlers{
      [&](const platform::HttpHead& head) { return receiver.on_head(head); },
      [&](std::span<const char> piece) { return receiver.on_piece(piece); }};
  auto end = (*client)->get(request, handlers);
  // The part file is closed once get returns, whether the body completed or not.
  receiver.close();

  // A stop by the receiver is reported with its own message, ahead of the error that get returns.
  if (receiver.failure()) return fail(*receiver.failure());
  // after_head separates a body cut off partway from a request that never got an answer.
  if (!end) return fail(end.error().after_head ? kBodyBroken : kCannotDownload);
  return receiver.digest();
}

AttemptOutcome check_digest(const RuntimeLock& lock, const fs::path& part_file, platform::TaskRuntime& tasks,
                            const std::optional<std::string>& digest_of_download) {
  // A digest computed during the download is compared directly; a resumed or already complete file
  // is hashed on the blocking pool and joined.
  Result<bool> matches = digest_of_download
                             ? Result<bool>(*digest_of_download == lock.sha256)
                             : platform::TaskRuntime::join(tasks.spawn_blocking(
                                   [part_file, expected = lock.sha256] { return digest_matches(part_file, expected); }));
  // A file that can't be read ends the download without a retry.
  if (!matches) return {AttemptKind::final, matches.error()};
  if (!*matches) {
    // A wrong file is removed so that the next attempt downloads it from the start.
    remove_part_file(part_file);
    return retry(kWrongFile);
  }
  return {AttemptKind::verified, {}};
}

}  // namespace

AttemptOutcome download_attempt(const RuntimeLock& lock, const ProgressPublisher& progress,
                                const fs::path& part_file, platform::TaskRuntime& tasks,
                                const platform::HttpClientFactory& clients) {
  std::uint64_t offset = part_file_length(part_file);
  // A part file longer than the archive cannot be a prefix of it, so it is removed and the
  // download starts at byte zero; if removal fails, the attempt is retried.
  if (offset > lock.size) {
    if (!remove_part_file(part_file)) return retry(kCannotRemove);
    offset = 0;
  }
  std::optional<std::string> digest_of_download;
  // A part file of exactly the expected size skips the network and goes straight to the digest
  // check.
  if (offset != lock.size) {
    auto fetched = fetch_missing_bytes(lock, progress, part_file, offset, clients);
    if (!fetched) return retry(fetched.error());
    digest_of_download = std::move(*fetched);
  }
  return check_digest(lock, part_file, tasks, digest_of_download);
}

Status download_runtime_archive(const fs::path& install_dir, const RuntimeLock& lock,
                                platform::TaskRuntime& tasks, const ProgressPublisher& progress,
                                const platform::HttpClientFactory& clients) {
  fs::path part_file = install_dir / kPartFileName;
  std::string last_message;
  // At most three attempts are made: a final outcome ends the loop at once, and after three
  // retries the last retry message becomes the error.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto outcome = download_attempt(lock, progress, part_file, tasks, clients);
    if (outcome.kind == AttemptKind::verified) return {};
    if (outcome.kind == AttemptKind::final) return fail(outcome.message);
    last_message = std::move(outcome.message);
  }
  return fail(last_message);
}

}  // namespace plenovar::runtime
