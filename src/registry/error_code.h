// An error the page branches on, declared by the text it begins with and
// listed by --describe: the page takes the text from there rather than
// keeping a copy, so a rewording reaches it or fails its check instead of
// quietly breaking its branch. A code may have several prefixes (one per
// language of the text).
#pragma once

#include <string_view>

namespace tarvo {

struct ErrorCodeInfo {
  std::string_view code;
  std::string_view prefix;
  // What separates the items listed after the prefix, when it lists any.
  std::string_view joins = {};
};

}  // namespace tarvo
