// Whether code opens a FIFO for reading. Such an open waits for a writer,
// so a reader that meets a FIFO in a request folder would hang there.
#pragma once

#include <filesystem>
#include <functional>

namespace plenovar::testing {

// Makes a FIFO at the path.
void make_fifo(const std::filesystem::path& path);

// Runs `body` on a thread of its own and tells whether it returned without
// opening the FIFO at `fifo`. When body opens it, the probe gives it a writer
// that leaves at once, so its read meets the end and body can return: the
// answer is then false, where without the probe body would hang.
bool returns_without_opening_fifo(const std::filesystem::path& fifo,
                                  const std::function<void()>& body);

}  // namespace plenovar::testing
