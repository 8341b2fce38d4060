// Work handed to the GTK main thread from any thread, run in the order it
// was posted (command answers and events keep their relative order).
#pragma once

#include <functional>

namespace tarvo::shell {

void post_to_main(std::function<void()> work);

}  // namespace tarvo::shell
