#include "background/background.h"

#include <cstdio>

namespace tarvo::background {

uint64_t next_task_number() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

namespace {

// Escapes like a debug-printed string: quotes, backslashes and control
// characters become backslash escapes.
std::string escape_debug(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

std::string panic_cause(uint64_t task, std::exception_ptr fault) {
  const std::string head = "task " + std::to_string(task) + " panicked";
  try {
    if (fault) std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return head + " with message \"" + escape_debug(e.what()) + "\"";
  } catch (const std::string& s) {
    return head + " with message \"" + escape_debug(s) + "\"";
  } catch (const char* s) {
    return head + " with message \"" + escape_debug(s) + "\"";
  } catch (...) {
  }
  return head;
}

}  // namespace tarvo::background
