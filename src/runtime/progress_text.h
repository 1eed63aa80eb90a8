// What the download shows while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plenovar::runtime {

// Takes the bytes written so far and the archive's size after every body
// piece; absent in the window-less mode. The text is made from them only
// when someone reads it: pieces arrive far more often than the page asks.
using ProgressPublisher = std::function<void(std::uint64_t written, std::uint64_t size)>;

// "実行環境をダウンロードしています… P% （D / T MB）" for written of size
// bytes; P is rounded down and its product saturates instead of wrapping.
std::string progress_text(std::uint64_t written, std::uint64_t size);

}  // namespace plenovar::runtime
