#include "updates/product_swap.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/archive/zip_unpack.h"
#include "platform/fs/files.h"
#include "platform/fs/folder_lock.h"
#include "platform/fs/system_paths.h"
#include "platform/process/executable_check.h"
#include "platform/text/json.h"

namespace plenovar::updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStaging = "update.new";
constexpr const char* kAside = "update.old";
constexpr const char* kJournal = "update.swap";
constexpr const char* kJournalDraft = "update.swap.new";
constexpr const char* kPackageFile = "update.zip";

// What a swap moves, written before the first move.
struct Journal {
  std::set<std::string> package;  // the names the package brought
  std::set<std::string> swapped;  // the package's names and this build's product files
};

bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool flush(const fs::path& path) { return static_cast<bool>(platform::sync_entry(path)); }

// The unpacked files and folders reach the disk before a rename can make
// them part of the install.
bool flush_tree(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (!flush(it->path())) return false;
  return !error && flush(folder);
}

std::string journal_text(const Journal& journal) {
  return nlohmann::json{{"package", journal.package}, {"swapped", journal.swapped}}.dump();
}

// An unreadable journal names nothing; the folder "update.old" still tells
// what to put back.
Journal read_journal(const fs::path& dir) {
  Journal journal;
  auto text = platform::read_file(dir / kJournal);
  if (!text) return journal;
  auto value = platform::parse_json(*text);
  if (!value || !value->is_object()) return journal;
  for (auto [key, names] : {std::pair{"package", &journal.package}, {"swapped", &journal.swapped}}) {
    auto list = value->find(key);
    if (list == value->end() || !list->is_array()) continue;
    for (const auto& name : *list)
      if (name.is_string()) names->insert(name.get<std::string>());
  }
  return journal;
}

std::set<std::string> entry_names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.insert(platform::path_to_utf8(it->path().filename()));
  return names;
}

// Removes the journal first: from then on the leftovers are plain leftovers.
void finish(const fs::path& dir) {
  std::error_code ignored;
  fs::remove(dir / kJournal, ignored);
  fs::remove(dir / kJournalDraft, ignored);
  (void)platform::remove_tree(dir / kAside);
  (void)platform::remove_tree(dir / kStaging);
  fs::remove(dir / kPackageFile, ignored);
}

// Puts the aside files back and the new ones back into the staging folder.
// Each step checks where a file is, so running it again after a crash in the
// middle of it goes on where it stopped.
bool roll_back(const fs::path& dir, const std::string& executable, const Journal& journal,
               const RenameFile& move) {
  const fs::path aside = dir / kAside, staging = dir / kStaging;
  std::set<std::string> names = journal.swapped;
  names.merge(entry_names(aside));
  bool complete = true;
  for (const auto& name : names) {
    if (name == executable) continue;  // replaced only at the commit
    const fs::path entry = platform::path_from_utf8(name);
    if (present(aside / entry)) {
      if (present(dir / entry)) {
        if (present(staging / entry))
          (void)platform::remove_tree(dir / entry);
        else
          complete &= move(dir / entry, staging / entry);
      }
      complete &= move(aside / entry, dir / entry);
    } else if (journal.package.contains(name) && present(dir / entry) && !present(staging / entry)) {
      complete &= move(dir / entry, staging / entry);
    }
  }
  return complete;
}

void recover_locked(const platform::FolderLock& lock, const fs::path& dir, const std::string& executable,
                    const RenameFile& move) {
  if (!present(dir / kJournal)) {
    finish(dir);
    return;
  }
  bool committed = !present(dir / kStaging / platform::path_from_utf8(executable));
  if (!committed && !roll_back(dir, executable, read_journal(dir), move)) return;  // the next start tries again
  (void)lock.sync();
  finish(dir);
}

Status write_journal(const platform::FolderLock& lock, const fs::path& dir, const Journal& journal,
                     const RenameFile& move) {
  if (!platform::write_file(dir / kJournalDraft, journal_text(journal)) || !flush(dir / kJournalDraft))
    return fail("cannot write the swap journal");
  if (!move(dir / kJournalDraft, dir / kJournal) || !lock.sync())
    return fail("cannot put the swap journal in place");
  return {};
}

// The product files move aside and the new ones in; the executable's
// rename comes last and commits the swap.
Status swap_in(const platform::FolderLock& lock, const fs::path& dir, const std::string& executable,
               const Journal& journal, const RenameFile& move) {
  const fs::path aside = dir / kAside, staging = dir / kStaging;
  if (auto written = write_journal(lock, dir, journal, move); !written) {
    finish(dir);  // nothing has moved yet
    return written;
  }
  std::error_code error;
  fs::create_directory(aside, error);
  bool moved = !error;
  for (const auto& name : journal.swapped) {
    if (!moved) break;
    if (name == executable) continue;
    const fs::path entry = platform::path_from_utf8(name);
    if (present(dir / entry)) moved = move(dir / entry, aside / entry);
    if (moved && present(staging / entry)) moved = move(staging / entry, dir / entry);
  }
  if (!moved || !move(staging / platform::path_from_utf8(executable), dir / platform::path_from_utf8(executable))) {
    if (roll_back(dir, executable, journal, move)) finish(dir);
    return fail("cannot move the product files");
  }
  (void)lock.sync();
  finish(dir);
  return {};
}

Status check_staging(const ProductFiles& products, const std::set<std::string>& names) {
  const fs::path staging = products.install_dir / kStaging;
  for (const auto& name : names)
    if (is_machine_owned(name)) return fail("the package holds " + name + ", which no update may replace");
  const fs::path program = platform::path_from_utf8(products.executable);
  const fs::path installed = products.install_dir / program;
  if (!names.contains(products.executable) || !platform::runs_like(staging / program, installed))
    return fail("the package holds no program for this platform");
  std::error_code error;
  auto permissions = fs::status(installed, error).permissions();
  if (!error) fs::permissions(staging / program, permissions, error);
  if (error) return fail("cannot give the new program the installed one's permissions");
  return {};
}

Status unpack_package(const fs::path& dir, std::string_view package) {
  if (!platform::write_file(dir / kPackageFile, package)) return fail("cannot write the package");
  auto unpacked = platform::unpack_zip(dir / kPackageFile, dir / kStaging);
  std::error_code ignored;
  fs::remove(dir / kPackageFile, ignored);
  if (!unpacked) return fail("cannot unpack the package");
  return {};
}

}  // namespace

bool is_machine_owned(std::string_view name) {
  return name == "runtime" || name.starts_with("runtime.") || name.starts_with("runtime-") ||
         name.starts_with("update.");
}

bool rename_file(const fs::path& from, const fs::path& to) {
  return static_cast<bool>(platform::replace_file(from, to));
}

Status install_package(const ProductFiles& products, std::string_view package, const RenameFile& move) {
  const fs::path& dir = products.install_dir;
  platform::FolderLock lock(dir, /*wait=*/true);
  if (!lock.held()) return fail("cannot lock the install folder");
  recover_locked(lock, dir, products.executable, move);

  auto failed = [&](std::string message) -> Status {
    finish(dir);
    return fail(std::move(message));
  };
  if (auto unpacked = unpack_package(dir, package); !unpacked) return failed(unpacked.error());
  Journal journal;
  journal.package = entry_names(dir / kStaging);
  if (auto checked = check_staging(products, journal.package); !checked) return failed(checked.error());
  journal.swapped = journal.package;
  journal.swapped.insert(products.names.begin(), products.names.end());
  if (!flush_tree(dir / kStaging)) return failed("cannot flush the unpacked package");
  return swap_in(lock, dir, products.executable, journal, move);
}

void recover_interrupted_swap(const fs::path& executable, const RenameFile& move) {
  platform::FolderLock lock(executable.parent_path(), /*wait=*/false);
  if (lock.held()) recover_locked(lock, executable.parent_path(), platform::path_to_utf8(executable.filename()), move);
}

}  // namespace plenovar::updates
