#include "updates/product_swap.h"

#include <set>
#include <vector>
#include <system_error>

#include "platform/archive/zip_unpack.h"
#include "platform/fs/files.h"
#include "platform/fs/folder_listing.h"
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

// What a swap moves (the product files), written before the first move.
struct Journal {
  std::set<std::string> names;
};

bool present(const fs::path& path) { return static_cast<bool>(platform::entry_info(path)); }

bool flush(const fs::path& path) { return static_cast<bool>(platform::sync_entry(path)); }

// The unpacked files and folders reach the disk before a rename can make
// them part of the install. Folders wait on a stack: the package decides
// how deep they go.
bool flush_tree(const fs::path& top) {
  std::vector<fs::path> folders{top};
  bool flushed = true;
  while (flushed && !folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    flushed = flush(folder) && platform::visit_folder(folder, [&](const platform::ListedEntry& entry) {
      auto info = platform::entry_info(entry.path());
      if (info && info->kind == platform::EntryKind::folder)
        folders.push_back(entry.path());
      else
        flushed = flushed && flush(entry.path());
    });
  }
  return flushed;
}

std::string journal_text(const Journal& journal) { return nlohmann::json{{"swapped", journal.names}}.dump(); }

// An unreadable journal names nothing; the folder "update.old" still tells
// what to put back.
Journal read_journal(const fs::path& dir) {
  Journal journal;
  auto text = platform::read_file(dir / kJournal);
  if (!text) return journal;
  auto value = platform::parse_json(*text);
  if (!value || !value->is_object()) return journal;
  auto list = value->find("swapped");
  if (list == value->end() || !list->is_array()) return journal;
  for (const auto& name : *list)
    if (name.is_string()) journal.names.insert(name.get<std::string>());
  return journal;
}

std::set<std::string> entry_names(const fs::path& folder) {
  std::set<std::string> names;
  platform::visit_folder(folder, [&names](const platform::ListedEntry& entry) { names.emplace(entry.name()); });
  return names;
}

// Removes the journal first: from then on the leftovers are plain leftovers.
// Whatever stays (the old program's file while it still runs, on Windows)
// is removed by a later start; true when nothing stayed.
bool finish(const fs::path& dir) {
  if (!platform::remove_tree(dir / kJournal)) return false;
  bool removed = true;
  for (const char* name : {kJournalDraft, kAside, kStaging, kPackageFile})
    removed &= static_cast<bool>(platform::remove_tree(dir / name));
  return removed;
}

// Puts the aside files back and the new ones back into the staging folder.
// Each step checks where a file is, so running it again after a crash in the
// middle of it goes on where it stopped. Only before the commit: the new
// program is still in the staging folder, and the running one is in its
// place or (moved aside) in "update.old".
bool roll_back(const fs::path& dir, const std::string& executable, const Journal& journal,
               const RenameFile& move) {
  const fs::path aside = dir / kAside, staging = dir / kStaging;
  std::set<std::string> names = journal.names;
  names.merge(entry_names(aside));
  bool complete = true;
  for (const auto& name : names) {
    const fs::path entry = platform::path_from_utf8(name);
    if (present(aside / entry)) {
      if (present(dir / entry)) {
        if (present(staging / entry))
          complete &= static_cast<bool>(platform::remove_tree(dir / entry));
        else
          complete &= move(dir / entry, staging / entry);
      }
      complete &= move(aside / entry, dir / entry);
    } else if (name != executable && journal.names.contains(name) && present(dir / entry) &&
               !present(staging / entry)) {
      complete &= move(dir / entry, staging / entry);  // new, with nothing installed before it
    }
  }
  return complete;
}

// True when the install folder holds no leftover of an earlier update.
bool recover_locked(const platform::FolderLock& lock, const fs::path& dir, const std::string& executable,
                    const RenameFile& move) {
  if (!present(dir / kJournal)) return finish(dir);
  bool committed = !present(dir / kStaging / platform::path_from_utf8(executable));
  if (!committed && !roll_back(dir, executable, read_journal(dir), move)) return false;  // the next start tries again
  (void)lock.sync();
  return finish(dir);
}

Status write_journal(const platform::FolderLock& lock, const fs::path& dir, const Journal& journal,
                     const RenameFile& move) {
  if (!platform::write_file(dir / kJournalDraft, journal_text(journal)) || !flush(dir / kJournalDraft))
    return fail("cannot write the swap journal");
  if (!move(dir / kJournalDraft, dir / kJournal) || !lock.sync())
    return fail("cannot put the swap journal in place");
  return {};
}

// The product files move aside and the new ones in; the new program's
// rename comes last and commits the swap. Where a running program's file
// cannot be renamed over, the running program moves aside just before it.
Status swap_in(const platform::FolderLock& lock, const ProductFiles& products, const Journal& journal,
               const RenameFile& move) {
  const fs::path& dir = products.install_dir;
  const fs::path aside = dir / kAside, staging = dir / kStaging;
  const fs::path program = platform::path_from_utf8(products.executable);
  if (auto written = write_journal(lock, dir, journal, move); !written) {
    finish(dir);  // nothing has moved yet
    return written;
  }
  bool moved = static_cast<bool>(platform::create_folders(aside));
  for (const auto& name : journal.names) {
    if (!moved) break;
    if (name == products.executable) continue;
    const fs::path entry = platform::path_from_utf8(name);
    if (present(dir / entry)) moved = move(dir / entry, aside / entry);
    if (moved) moved = move(staging / entry, dir / entry);
  }
  if (moved && products.move_running_program_aside && present(dir / program))
    moved = move(dir / program, aside / program);
  if (!moved || !move(staging / program, dir / program)) {
    if (roll_back(dir, products.executable, journal, move)) finish(dir);
    return fail("cannot move the product files");
  }
  (void)lock.sync();
  finish(dir);
  return {};
}

// The package holds exactly this build's product files, each of the kind
// installed (a folder stays a folder, a file a file), and a program that
// starts where the running one does: a package without the window module or
// kit/ would leave a program that can never start, nor update, again.
Status check_staging(const ProductFiles& products, const std::set<std::string>& names) {
  const fs::path& dir = products.install_dir;
  const fs::path staging = dir / kStaging;
  const std::set<std::string> expected(products.names.begin(), products.names.end());
  for (const auto& name : names)
    if (!expected.contains(name)) return fail("the package holds " + name + ", which is no product file");
  for (const auto& name : expected) {
    if (!names.contains(name)) return fail("the package lacks the product file " + name);
    const fs::path entry = platform::path_from_utf8(name);
    auto installed = platform::entry_info(dir / entry);
    auto unpacked = platform::entry_info(staging / entry);
    if (!unpacked) return fail("the package lacks the product file " + name);
    bool plain = installed && (installed->kind == platform::EntryKind::regular ||
                               installed->kind == platform::EntryKind::folder);
    if (plain && unpacked->kind != installed->kind)
      return fail("the package's " + name + " is not of the installed kind");
  }
  const fs::path program = platform::path_from_utf8(products.executable);
  const fs::path installed = dir / program;
  if (!platform::runs_like(staging / program, installed))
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
  (void)platform::remove_file(dir / kPackageFile);
  if (!unpacked) return fail("cannot unpack the package");
  return {};
}

}  // namespace

bool rename_file(const fs::path& from, const fs::path& to) {
  return static_cast<bool>(platform::replace_file(from, to));
}

Status install_package(const ProductFiles& products, std::string_view package, const RenameFile& move) {
  const fs::path& dir = products.install_dir;
  platform::FolderLock lock(dir, /*wait=*/true);
  if (!lock.held()) return fail("cannot lock the install folder");
  // A leftover would mix with this swap's files.
  if (!recover_locked(lock, dir, products.executable, move))
    return fail("cannot remove what an earlier update left in the install folder");

  auto failed = [&](std::string message) -> Status {
    finish(dir);
    return fail(std::move(message));
  };
  if (auto unpacked = unpack_package(dir, package); !unpacked) return failed(unpacked.error());
  Journal journal{entry_names(dir / kStaging)};
  if (auto checked = check_staging(products, journal.names); !checked) return failed(checked.error());
  if (!flush_tree(dir / kStaging)) return failed("cannot flush the unpacked package");
  return swap_in(lock, products, journal, move);
}

void recover_interrupted_swap(const fs::path& executable, const RenameFile& move) {
  platform::FolderLock lock(executable.parent_path(), /*wait=*/false);
  if (lock.held())
    (void)recover_locked(lock, executable.parent_path(), platform::path_to_utf8(executable.filename()), move);
}

}  // namespace plenovar::updates
