/*
 * Fakes process spawning and TCP probing. Each spawn records its spec, can be refused by its last
 * argument, and returns a FakeChild tied to a shared ChildControl that the test drives. Child
 * state changes under the control's mutex and notifies its condition variable, so wait_with_output
 * blocks until a test calls exit or the child is killed.
 */
#include "recording_launcher.h"

namespace plenovar::testing {

void ChildControl::exit(int code) {
  std::lock_guard lock(mutex);
  exit_code = code;
  // This wakes every wait_with_output on the child. A later exit overwrites the code.
  changed.notify_all();
}

bool ChildControl::running() const {
  std::lock_guard lock(mutex);
  return !exit_code;
}

int ChildControl::kills() const {
  std::lock_guard lock(mutex);
  return kill_count;
}

void ChildControl::fail_queries() {
  std::lock_guard lock(mutex);
  query_fails = true;
}

namespace {

class FakeChild : public platform::Child {
 public:
  FakeChild(int id, std::shared_ptr<ChildControl> control) : id_(id), control_(std::move(control)) {}

  int id() const override { return id_; }

  Result<std::optional<int>> try_wait() override {
    std::lock_guard lock(control_->mutex);
    if (control_->query_fails) return fail("query failed");
    return control_->exit_code;
  }

  // Each kill is counted, even on a child that has already ended. A live child gets exit code 137
  // and its waiters wake.
  Status kill() override {
    std::lock_guard lock(control_->mutex);
    ++control_->kill_count;
    if (control_->exit_code) return fail("already ended");
    control_->exit_code = 137;
    control_->changed.notify_all();
    return {};
  }

  bool has_stdin_pipe() const override {
    std::lock_guard lock(control_->mutex);
    return !control_->no_stdin_pipe;
  }

  Status write_stdin_and_close(std::string_view bytes) override {
    std::lock_guard lock(control_->mutex);
    if (control_->stdin_error) return fail(*control_->stdin_error);
    control_->stdin_text = bytes;
    return {};
  }

  Result<platform::ProcessOutput> wait_with_output() override {
    std::unique_lock lock(control_->mutex);
    // This blocks until exit or kill sets a code. wait_error is checked only after that, and
    // stderr is always empty.
    control_->changed.wait(lock, [&] { return control_->exit_code.has_value(); });
    if (control_->wait_error) return fail(*control_->wait_error);
    return platform::ProcessOutput{control_->exit_code, control_->stdout_text, ""};
  }

 private:
  int id_;
  std::shared_ptr<ChildControl> control_;
};

}  // namespace

Result<std::unique_ptr<platform::Child>> RecordingLauncher::spawn(const platform::ProcessSpec& spec) {
  std::function<void(const platform::ProcessSpec&, ChildControl&)> hook;
  std::shared_ptr<ChildControl> control;
  int id;
  {
    std::lock_guard lock(mutex_);
    specs_.push_back(spec);
    // A spawn's word is its last argument, or empty when there are none. A refused spawn is still
    // recorded in specs_, but it gets no control.
    std::string word = spec.args.empty() ? "" : spec.args.back();
    if (failing_.contains(word)) return fail("spawn refused");
    control = std::make_shared<ChildControl>();
    children_.push_back(control);
    // Ids count from 1, in the order of accepted spawns.
    id = static_cast<int>(children_.size());
    hook = hook_;
  }
  // The hook runs outside the lock so it can call back into the launcher.
  if (hook) hook(spec, *control);
  return std::unique_ptr<platform::Child>(std::make_unique<FakeChild>(id, control));
}

void RecordingLauncher::fail_word(std::string word) {
  std::lock_guard lock(mutex_);
  failing_.insert(std::move(word));
}

void RecordingLauncher::on_spawn(std::function<void(const platform::ProcessSpec&, ChildControl&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<platform::ProcessSpec> RecordingLauncher::specs() const {
  std::lock_guard lock(mutex_);
  return specs_;
}

std::vector<std::string> RecordingLauncher::words() const {
  std::vector<std::string> out;
  for (const auto& spec : specs()) out.push_back(spec.args.empty() ? "" : spec.args.back());
  return out;
}

std::vector<std::shared_ptr<ChildControl>> RecordingLauncher::children() const {
  std::lock_guard lock(mutex_);
  return children_;
}

std::shared_ptr<ChildControl> RecordingLauncher::child_for(const std::string& word) const {
  std::lock_guard lock(mutex_);
  std::shared_ptr<ChildControl> found;
  // index walks children_ alongside specs_ and skips refused words, which have no child. The last
  // match wins: two spawns of one word give the second one's control.
  std::size_t index = 0;
  for (const auto& spec : specs_) {
    std::string spec_word = spec.args.empty() ? "" : spec.args.back();
    if (failing_.contains(spec_word)) continue;
    if (spec_word == word) found = children_[index];
    ++index;
  }
  return found;
}

bool FakeTcpProbe::connects(const std::string&, std::uint16_t, std::chrono::milliseconds) {
  std::function<bool()> answer;
  {
    std::lock_guard lock(mutex_);
    ++probes_;
    answer = answer_;
  }
  // answer_ is called unlocked. A test must set it before probing, since calling an empty
  // std::function throws std::bad_function_call.
  return answer();
}

int FakeTcpProbe::probes() const {
  std::lock_guard lock(mutex_);
  return probes_;
}

void FakeTcpProbe::set_answer(std::function<bool()> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

}  // namespace plenovar::testing
