/*
 * Numbers blocking tasks and turns an exception that escaped one into the text its caller is
 * given.
 */
#include "background/background.h"

#include "support/text.h"

namespace tarvo::background {

uint64_t next_task_number() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}


std::string panic_cause(uint64_t task, std::exception_ptr fault) {
  const std::string head = "task " + std::to_string(task) + " panicked";
  try {
    // A null fault throws nothing and, like an exception of a type not caught by name, ends at the
    // bare head.
    if (fault) std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return head + " with message " + text::debug_quoted(e.what());
  } catch (const std::string& s) {
    return head + " with message " + text::debug_quoted(s);
  } catch (const char* s) {
    return head + " with message " + text::debug_quoted(s);
  } catch (...) {
  }
  return head;
}

}  // namespace tarvo::background
