// What the page started that only the page can reach: the chats' agents
// and the terminals. A page loaded anew (its web process crashed or was
// ended) knows none of them, so they are ended before it loads: an agent
// left running would write the session file beside the one the reopened
// chat starts, and a terminal left open would still count toward the limit.
//
//   (void)end_page_work(core.handle);  // off the window's thread
#pragma once

#include "registry/app.h"
#include "support/result.h"

namespace tarvo {

// Stops every chat agent as the chat's stop does (each one's status says
// "superseded"), revoking the starts under way, and closes every terminal
// as closing its tab does. Blocks while the agents are killed and reaped.
// Everything is ended even when one part fails; the first failure's text.
Status end_page_work(const AppHandle& app);

}  // namespace tarvo
