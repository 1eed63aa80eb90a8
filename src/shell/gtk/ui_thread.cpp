#include "shell/gtk/ui_thread.h"

#include <glib.h>

namespace plenovar::shell::gtk {

UiThread::UiThread() : owner_(std::this_thread::get_id()) {}

bool UiThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(work));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &UiThread::drain_source, this, nullptr);
  }
  return true;
}

void UiThread::run_or_post(std::function<void()> work) {
  if (is_current())
    work();
  else
    post(std::move(work));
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
    work();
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

}  // namespace plenovar::shell::gtk
