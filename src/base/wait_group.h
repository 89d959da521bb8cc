// Counts background tasks so their owner can wait for all of them to end.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace base {

class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;
  // Joins every task it started.
  ~WaitGroup() { Wait(); }

  void Add(int n = 1);
  void Done();
  // Starts fn on a thread the group owns; Wait() joins it.
  void Go(std::function<void()> fn);
  // Blocks until the count is zero and every owned thread has been joined.
  void Wait();

 private:
  void JoinFinished(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
  struct Task {
    std::thread thread;
    bool finished = false;
  };
  std::list<Task> tasks_;
};

}  // namespace base
