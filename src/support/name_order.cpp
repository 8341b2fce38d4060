#include "support/name_order.h"

#include "support/text.h"

namespace tarvo {

// std::string compares as unsigned bytes, which is UTF-8 byte order.
std::string name_order_key(std::string_view name) { return text::to_lower(name); }

bool name_order_less(std::string_view a, std::string_view b) { return name_order_key(a) < name_order_key(b); }

}  // namespace tarvo
