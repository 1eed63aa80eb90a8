// Putting an update package's product files in place of the installed ones.
//
// The install folder holds product files (the executable, kit/, and what
// else a release carries) beside files that belong to the machine: the
// runtime and its download and swap files. An update replaces the product
// files only, all of them or none. The package is unpacked into
// "update.new" and checked; a journal, "update.swap", then names what the
// swap moves; the installed product files move aside into "update.old" and
// the new ones move in; the executable is replaced last, in one rename.
// That rename is the moment the new install takes over: a crash before it
// is undone at the next start, a crash after it only leaves the old files
// to remove (recover_interrupted_swap). Where the running program's file
// cannot be renamed over (Windows), it is renamed aside into "update.old"
// just before that rename, and a later start removes it. Two processes
// never swap at once: each holds a lock on the install folder while it
// works there.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace plenovar::updates {

struct ProductFiles {
  std::filesystem::path install_dir;
  std::string executable;  // the program's file name in the install folder
  // This build's product files by their names in the install folder: a
  // package holds exactly these.
  std::vector<std::string> names;
  // Whether the running program's file must be renamed aside before the new
  // one takes its name (platform::running_program_can_be_replaced()).
  bool move_running_program_aside = false;
};

// One rename of the operating system; tests put failures and crashes in.
using RenameFile = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Blocking. Unpacks the package (a ZIP archive whose bytes have been
// verified), checks that it holds exactly the product files, each of the
// kind installed, with a program that starts where the running one does,
// and swaps it in. A failure leaves the installed product files as they
// were and removes what it unpacked; so does a leftover of an earlier
// update that cannot be removed.
Status install_package(const ProductFiles& products, std::string_view package,
                       const RenameFile& rename = rename_file);

// Finishes a swap that was interrupted after its executable was replaced,
// or undoes one that was interrupted before; removes the leftovers of an
// unpacking that never reached the swap. Does nothing while another
// process works in the install folder.
// The argument is the running program, in its install folder.
void recover_interrupted_swap(const std::filesystem::path& executable, const RenameFile& rename = rename_file);

}  // namespace plenovar::updates
