#include "runtime/prepare.h"

#include "app/runtime_lock.h"
#include "runtime/download.h"
#include "runtime/preparer_lock.h"
#include "runtime/unpack.h"

namespace plenovar::runtime {

Status prepare_runtime(const std::filesystem::path& install_dir, platform::TaskRuntime& tasks,
                       const ProgressPublisher& progress) {
  return prepare_runtime(install_dir, tasks, progress, runtime_http_client);
}

Status prepare_runtime(const std::filesystem::path& install_dir, platform::TaskRuntime& tasks,
                       const ProgressPublisher& progress, const platform::HttpClientFactory& clients) {
  auto lock = read_runtime_lock(install_dir);
  if (!lock) return fail(lock.error());
  // Held to the end of the swap; a second preparer waits here for the first.
  auto claim = platform::TaskRuntime::join(
      tasks.spawn_blocking([&install_dir, &id = lock->id] { return claim_runtime_folder(install_dir, id); }));
  if (check_runtime_pack(install_dir, lock->id)) return {};
  // Only a runtime still missing needs the folder: one nobody may write in
  // still answers for a runtime in place.
  if (!claim) return fail(claim.error());

  if (auto downloaded = download_runtime_archive(install_dir, *lock, tasks, progress, clients); !downloaded)
    return downloaded;

  // A failed unpack or swap is final: the complete part file stays for the next run.
  return platform::TaskRuntime::join(tasks.spawn_blocking(
      [install_dir, part_file = install_dir / kPartFileName, id = lock->id] {
        return install_runtime_archive(install_dir, part_file, id);
      }));
}

}  // namespace plenovar::runtime
