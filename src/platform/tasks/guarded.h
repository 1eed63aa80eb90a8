// A value behind a mutex that remembers when a holder failed while holding it.
//
// A guard that is destroyed while an exception unwinds through its scope
// poisons the value. Later lockers still get the value, and can ask whether
// it is poisoned and decide what that means for them.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace plenovar {

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }

    bool poisoned() const { return poisoned_at_entry_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Guard(Guarded& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          exceptions_at_entry_(std::uncaught_exceptions()),
          poisoned_at_entry_(owner.poisoned_) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
    bool poisoned_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(*this); }

  // For tests and for code that must mark a failure without unwinding.
  void poison() {
    std::lock_guard<std::mutex> lock(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace plenovar
