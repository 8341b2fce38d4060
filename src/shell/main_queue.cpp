/*
 * Queues work under a mutex and runs it from one GLib idle source, which `scheduled` keeps from
 * being added twice and which removes itself once the queue is empty.
 */
#include "shell/main_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace tarvo::shell {

namespace {

std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
bool scheduled = false;

gboolean drain(gpointer) {
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty()) {
        scheduled = false;
        return G_SOURCE_REMOVE;
      }
      work = std::move(queue.front());
      queue.pop_front();
    }
    // Run with the mutex released, so work may itself call post_to_main.
    work();
  }
}

}  // namespace

void post_to_main(std::function<void()> work) {
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(work));
  if (!scheduled) {
    scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace tarvo::shell
