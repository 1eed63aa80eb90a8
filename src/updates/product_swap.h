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
// to remove (recover_interrupted_swap). Two processes never swap at once:
// each holds a lock on the install folder while it works there.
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
  // This build's product files by their names in the install folder; one
  // the package no longer carries is removed with the old install.
  std::vector<std::string> names;
};

// One rename of the operating system; tests put failures and crashes in.
using RenameFile = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A name that is never a product file: the runtime's ("runtime", names
// that begin with "runtime." or "runtime-") and the update's own ("update.").
bool is_machine_owned(std::string_view name);

// Blocking. Unpacks the package (a ZIP archive whose bytes have been
// verified), checks that it holds an executable for the platform of the
// running one and no machine-owned name, and swaps it in. A failure leaves
// the installed product files as they were and removes what it unpacked.
Status install_package(const ProductFiles& products, std::string_view package,
                       const RenameFile& rename = rename_file);

// Finishes a swap that was interrupted after its executable was replaced,
// or undoes one that was interrupted before; removes the leftovers of an
// unpacking that never reached the swap. Does nothing while another
// process works in the install folder.
// The argument is the running program, in its install folder.
void recover_interrupted_swap(const std::filesystem::path& executable, const RenameFile& rename = rename_file);

}  // namespace plenovar::updates
