#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace brellow {

// Observers of one thread, each known by the id its registration returned. Notifying calls them
// in the order they registered. An observer may add or remove observers (itself too) while it
// runs; the change counts from the next notification.
template <class... Args>
class ObserverList {
 public:
  using Observer = std::function<void(Args...)>;

  int add(Observer observer) {
    const int id = nextId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
  }
  void remove(int id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
  }
  void notify(const Args&... args) const {
    const auto current = observers_;
    for (const auto& [id, observer] : current) observer(args...);
  }

 private:
  std::vector<std::pair<int, Observer>> observers_;
  int nextId_ = 1;
};

}  // namespace brellow
