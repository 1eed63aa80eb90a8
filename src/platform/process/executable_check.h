// Whether a program file can run where the running program runs.
#pragma once

#include <filesystem>

namespace plenovar::platform {

// True for a regular file that is a program of the same kind as the
// reference file: an ELF program (or position-independent program) of the
// same word size, byte order and processor; or a PE program (not a library)
// for the same processor, word size and subsystem. A file of the other
// format never runs like the reference.
bool runs_like(const std::filesystem::path& candidate, const std::filesystem::path& reference);

}  // namespace plenovar::platform
