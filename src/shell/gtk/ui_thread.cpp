#include "shell/gtk/ui_thread.h"

#include <glib.h>

#include "shell/gtk/callback_edge.h"

namespace plenovar::shell::gtk {

namespace {

// One piece of work is one callback from the loop: a failing one ends
// itself, and the work queued behind it still runs.
void run_work(std::function<void()>* work) { (*work)(); }

}  // namespace

UiThread::UiThread() : owner_(std::this_thread::get_id()) {}

bool UiThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_locked(std::move(work));
  return true;
}

void UiThread::run_or_post(std::function<void()> work) {
  if (is_current()) {
    work();
    return;
  }
  std::lock_guard lock(mutex_);
  if (stopped_)
    after_stop_.push_back(std::move(work));
  else
    queue_locked(std::move(work));
}

void UiThread::queue_locked(std::function<void()> work) {
  queue_.push_back(std::move(work));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, at_edge<&UiThread::drain_source, G_SOURCE_REMOVE>, this,
                    nullptr);
  }
}

int UiThread::drain_source(void* self) {
  static_cast<UiThread*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void UiThread::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        scheduled_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    at_edge<run_work>(&work);
  }
}

void UiThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  drain();
  // A drain source may still be queued in the main context; it must not
  // outlive this object.
  while (g_source_remove_by_user_data(this)) {
  }
}

void UiThread::finish() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (after_stop_.empty()) return;
      work = std::move(after_stop_.front());
      after_stop_.pop_front();
    }
    at_edge<run_work>(&work);
  }
}

}  // namespace plenovar::shell::gtk
