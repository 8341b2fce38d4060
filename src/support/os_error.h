// The operating system's wording of an error, as every user-facing text
// quotes it: the C library's text followed by the number,
// "No such file or directory (os error 2)".
//
//   if (::unlink(path.c_str()) != 0) return fail("não foi possível remover: " + os_error(errno));
#pragma once

#include <string>
#include <system_error>

namespace tarvo {

std::string os_error(int err);

// An error code of the system or generic category is worded like its errno;
// any other category by its own message.
std::string os_error(const std::error_code& ec);

}  // namespace tarvo
