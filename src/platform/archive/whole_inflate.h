// Inflating a whole raw deflate stream in one call, into a buffer of exactly
// the size the entry states. libdeflate does this about 1.6 times as fast
// as zlib streams it, but only with the whole input and output in memory:
// the entry reader uses it for entries that fit a bounded buffer and
// streams the rest with zlib.
#pragma once

#include <memory>
#include <span>

namespace plenovar::platform {

class WholeInflater {
 public:
  WholeInflater();
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // False where this build has no whole-buffer inflater, or it could not be
  // set up: entries are then streamed.
  bool available() const { return state_ != nullptr; }

  // True when `in` starts with a raw deflate stream of exactly out.size()
  // bytes, now in `out`; false for damaged data, or a stream that ends
  // before out.size() bytes or holds more.
  bool inflate(std::span<const char> in, std::span<char> out);

 private:
  struct State;
  struct Free {
    void operator()(State* state) const;
  };
  std::unique_ptr<State, Free> state_;
};

}  // namespace plenovar::platform
