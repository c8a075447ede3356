#include "exit_pool.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace exit_pool {
namespace {

class Pool {
 public:
  Pool() : thread_([this] { work(); }) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void post(void (*task)()) {
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(task);
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return stopping_; });
    const std::vector<void (*)()> tasks = tasks_;
    lock.unlock();
    for (void (*task)() : tasks) {
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<void (*)()> tasks_;
  std::thread thread_;  // last: it starts once the rest is made
};

Pool pool;  // NOLINT(cert-err58-cpp): made as the library is loaded, as such pools are

}  // namespace

void runWhenStopped(void (*task)()) { pool.post(task); }

}  // namespace exit_pool
