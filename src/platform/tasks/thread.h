// Running one function on a new named thread with a chosen stack size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.h"

namespace plenovar::platform {

enum class ThreadFailure { CannotStart, Failed };

// Runs `body` on a new thread and waits for it. An exception that leaves the
// body counts as the thread failing.
std::expected<void, ThreadFailure> run_on_new_thread(const std::string& name,
                                                     std::size_t stack_size,
                                                     std::function<void()> body);

}  // namespace plenovar::platform
