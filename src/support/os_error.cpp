#include <cstring>

#include "support/process.h"

namespace tarvo::process {

// Worded like the OS error of the reference runtime: the C library's text
// followed by the number.
std::string os_error_text(int err) {
  char buf[256];
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

}  // namespace tarvo::process
