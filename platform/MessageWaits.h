#pragma once
// A blocking call (a request, a transfer) made from the UI thread runs on a
// short-lived thread of its own while the UI thread keeps serving its
// messages (the wait popup animates, the tray stays usable, and other
// threads' calls onto the UI thread are not stuck). Off the UI thread the
// call runs directly.
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <thread>

#include "platform/Thread.h"

namespace yoxa {

template <class T>
T CallWithMessages(const std::function<T()>& call) {
  if (!IsMainThread()) return call();
  std::packaged_task<T()> task(call);
  std::future<T> result = task.get_future();
  std::thread worker(std::move(task));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    ProcessMessages();
    result.wait_for(std::chrono::milliseconds(5));
  }
  worker.join();
  return result.get();
}

}  // namespace yoxa
