/*
 * Lowers the soft file-size limit for the object's lifetime and ignores SIGXFSZ, restoring both on
 * destruction.
 */
#include "file_size_limit.h"

#include <csignal>
#include <stdexcept>

namespace plenovar::testing {

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
  if (::getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) throw std::runtime_error("getrlimit failed");
  // SIGXFSZ is ignored before the limit is lowered, so a write past the limit cannot end the
  // process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit_;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_limit_);
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace plenovar::testing
