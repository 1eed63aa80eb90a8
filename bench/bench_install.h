// Shared by the benchmarks that run the real program: an install folder
// holding the program's files as the build made them.
#pragma once

#include <filesystem>
#include <string_view>

#include "build_settings.h"

namespace plenovar::bench {

// Copies the product files the build makes (the executable and its window
// module; the kit comes from its own release) from the build folder.
inline void copy_program(const std::filesystem::path& program_dir, const std::filesystem::path& install) {
  std::filesystem::create_directories(install);
  for (std::string_view file : build::kProductFiles)
    if (file != "kit")
      std::filesystem::copy_file(program_dir / file, install / file,
                                 std::filesystem::copy_options::overwrite_existing);
}

}  // namespace plenovar::bench
