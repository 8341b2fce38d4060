// Plain threads that nobody joins: a reader of a child's output, a waiter
// that reaps a child nobody else waits for, a grace period that runs on
// after its caller has answered.
//
//   TRYV(background::spawn_detached([child = std::move(child)]() mutable { child.wait(); }));
//
// When the system refuses a thread, the body never runs: it is released on
// the calling thread (a child it holds is killed and reaped by its handle),
// and the caller gets the OS error text ("Resource temporarily unavailable
// (os error 11)") to put in its answer or event.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "support/os_error.h"
#include "support/result.h"

namespace tarvo::background {

template <class Body>
Status spawn_detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(os_error(e.code().value()));
  }
}

}  // namespace tarvo::background
