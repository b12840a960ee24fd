#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quorvane {

// Values managed by the application, one per type. Registered once (the setup step), read by every
// command that needs them; a value is never replaced.
class ManagedState {
 public:
  // False, and the value dropped, when a value of that type is already there.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(std::type_index(typeid(T)));
    return found == values_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quorvane
