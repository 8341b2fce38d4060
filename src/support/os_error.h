// The operating system's wording of an error, as every user-facing text
// quotes it: the C library's text followed by the number,
// "No such file or directory (os error 2)".
//
//   if (::unlink(path.c_str()) != 0) return fail("não foi possível remover: " + os_error(errno));
//   if (::unlink(path.c_str()) != 0) return fail_with("não foi possível remover: ", errno);
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "support/result.h"

namespace tarvo {

std::string os_error(int err);

// An error code of the system or generic category is worded like its errno;
// any other category by its own message.
std::string os_error(const std::error_code& ec);

// A failure worded as `prefix` followed by os_error(err).
std::unexpected<std::string> fail_with(std::string_view prefix, int err);

}  // namespace tarvo
