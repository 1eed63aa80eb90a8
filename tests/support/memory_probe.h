// How much a piece of work raises this process's peak memory: a reader that
// reads a huge file or builds a deep value whole shows here, where its answer
// alone would not.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace plenovar::testing {

// The rise of the peak resident memory while `body` runs, in bytes; nothing
// where the system does not tell it (Linux tells it in /proc/self/status,
// and lets a process reset its own peak).
std::optional<std::size_t> peak_memory_growth(const std::function<void()>& body);

}  // namespace plenovar::testing
