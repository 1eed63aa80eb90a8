// What the download shows while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plenovar::runtime {

// Takes one progress text; absent in the window-less mode.
using ProgressPublisher = std::function<void(const std::string&)>;

// "実行環境をダウンロードしています… P% （D / T MB）" for written of size
// bytes; P is rounded down and its product saturates instead of wrapping.
std::string progress_text(std::uint64_t written, std::uint64_t size);

}  // namespace plenovar::runtime
