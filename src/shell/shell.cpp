#include "shell/shell.h"

#include <atomic>

namespace plenovar::shell {

std::string PageAddress::url() const {
  if (kind == Kind::External) return value;
  return std::string(kAppOrigin) + "/" + value;
}

struct ReplyChannel::State {
  Sink sink;
  std::atomic<bool> sent{false};
};

ReplyChannel::ReplyChannel(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void ReplyChannel::send(Result<Json> result) const {
  // A default-constructed channel has no state. The exchange lets only the first send or abandon
  // through.
  if (!state_ || state_->sent.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(result));
}

void ReplyChannel::abandon() const {
  if (state_) state_->sent.store(true);
}

void ReplyChannel::resolve(Json value) const { send(std::move(value)); }

void ReplyChannel::reject(std::string message) const { send(fail(std::move(message))); }

}  // namespace plenovar::shell
