// The names of request files in the data folder ("<id>.json").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/request_id.h"
#include "support/fuzz_input.h"

namespace plenovar::fuzz {

// Gives a reader of request file names the first part of the input as a
// file name: an id it takes from it must be a request id, and the name
// exactly that id with ".json".
template <class IdReader>
void check_request_file_name(std::string_view input, IdReader id_of) {
  auto name = split_at_nul(input).first;
  // A file name holds no separator; only such names are tried.
  if (name.find('/') != std::string_view::npos) return;
  std::optional<std::string> id = id_of(std::filesystem::path("/data/requests") / std::string(name));
  if (!id) return;
  require(is_request_id(*id), "a request file is named by a request id");
  require(name == *id + ".json", "a request file is <id>.json");
}

}  // namespace plenovar::fuzz
