// The names of request files in the data folder ("<id>.json").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/request_id.h"
#include "support/fuzz_input.h"

namespace plenovar::fuzz {

// Takes the first part of the input as a file name: an id read from it must
// be a request id, and the name exactly that id with ".json".
inline void check_request_file_name(std::string_view input) {
  auto name = split_at_nul(input).first;
  auto id = request_file_id(name);
  if (!id) return;
  require(is_request_id(*id), "a request file is named by a request id");
  require(name == std::string(*id) + ".json", "a request file is <id>.json");
}

}  // namespace plenovar::fuzz
