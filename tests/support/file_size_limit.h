// A write that fails as on a full disk, for the scope: the process's file
// size limit, with the signal that a write past it raises ignored, so the
// write itself answers the error (EFBIG).
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace plenovar::testing {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace plenovar::testing
