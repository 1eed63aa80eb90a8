// Whether a program file can run where the running program runs.
#pragma once

#include <filesystem>

namespace plenovar::platform {

// True for a regular file that is an ELF program or shared object of the
// same word size, byte order and processor as the reference file.
bool runs_like(const std::filesystem::path& candidate, const std::filesystem::path& reference);

}  // namespace plenovar::platform
