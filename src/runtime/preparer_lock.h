// One preparer at a time in an install folder. Two programs started
// together (a runtime window and a `--prepare-runtime` run, or two of
// either) would otherwise unpack into the same "runtime.new" and swap in a
// runtime that carries the marker but lacks files. The lock is held from
// the readiness test through download, unpack and swap; whoever comes
// second waits, then finds the runtime ready or starts afresh.
//
// The lock file is the runtime's own, apart from the update's lock: the two
// write disjoint names (an update never carries a "runtime" name), the
// runtime holds its lock through a download of minutes that an update
// install must not queue behind, and no code holds both.
#pragma once

#include <filesystem>
#include <string>

#include "platform/fs/file_lock.h"
#include "platform/result.h"

namespace plenovar::runtime {

inline constexpr const char* kPreparerLockName = "runtime.prepare.lock";

// Takes the install folder's preparer lock, waiting for the preparer that
// holds it, and removes what an earlier run left: "runtime.new",
// "runtime.old", and the part file when the runtime of `id` is already in
// place. Blocking; "一時ファイルを作れません" when the lock file cannot be made.
Result<platform::FileLock> claim_runtime_folder(const std::filesystem::path& install_dir, const std::string& id);

// At every start: when no preparer is at work, removes the same leftovers
// (the part file only when the lock record can be read and its runtime is
// in place). A preparer at work is left alone: it clears its own.
void clear_runtime_leftovers(const std::filesystem::path& install_dir);

}  // namespace plenovar::runtime
