/*
 * Words errno values and error codes as text with the number appended, and builds prefixed
 * failures from that text.
 */
#include "support/os_error.h"

#include <cstring>

namespace tarvo {

std::string os_error(int err) {
  char buf[256];
  // This is the GNU strerror_r: the text it returns may be a static string, leaving buf untouched.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

std::string os_error(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error(ec.value());
  }
  return ec.message();
}

std::unexpected<std::string> fail_with(std::string_view prefix, int err) {
  return fail(std::string(prefix) + os_error(err));
}

}  // namespace tarvo
