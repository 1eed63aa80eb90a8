// The platform facilities the desktop shell's code uses, gathered so that a
// test can replace each one. main builds the real set once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "main/folders.h"
#include "platform/process.h"
#include "platform/result.h"

namespace plenovar {

struct Services {
  std::function<Result<std::filesystem::path>()> install_dir = plenovar::install_dir;
  std::function<bool()> office_local = plenovar::OFFICE_LOCAL;
  std::shared_ptr<platform::ProcessLauncher> launcher;

  std::string home_url() const { return std::string(home_url_for(office_local())); }
};

}  // namespace plenovar
