// Application-lifetime state, one value per type, registered before the
// application is built and handed out by type afterwards.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace plenovar::shell {

class ManagedState {
 public:
  // Registers a value of T; a second value of the same type is ignored.
  template <class T, class... Args>
  void manage(Args&&... args) {
    if (find(typeid(T))) return;
    entries_.push_back({typeid(T), std::make_shared<T>(std::forward<Args>(args)...)});
  }

  // The registered value of T. Asking for a type that was never registered
  // is a broken invariant.
  template <class T>
  T& get() const {
    if (auto* entry = find(typeid(T))) return *static_cast<T*>(entry->value.get());
    throw std::logic_error(std::string("managed state is not registered: ") + typeid(T).name());
  }

  // Registration order, for tests.
  std::vector<std::type_index> types() const {
    std::vector<std::type_index> out;
    for (const auto& entry : entries_) out.push_back(entry.type);
    return out;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  const Entry* find(std::type_index type) const {
    for (const auto& entry : entries_)
      if (entry.type == type) return &entry;
    return nullptr;
  }
  std::vector<Entry> entries_;
};

}  // namespace plenovar::shell
