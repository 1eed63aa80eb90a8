// The rules for the flags that say whether an AI view shows a loaded page:
// a poisoned flag counts as false when read and is left as it is when it
// should be written.
#pragma once

#include "platform/tasks/guarded.h"

namespace plenovar {

inline bool read_page_flag(Guarded<bool>& flag) {
  auto guard = flag.lock();
  return !guard.poisoned() && *guard;
}

inline void write_page_flag(Guarded<bool>& flag, bool value) {
  auto guard = flag.lock();
  if (!guard.poisoned()) *guard = value;
}

}  // namespace plenovar
