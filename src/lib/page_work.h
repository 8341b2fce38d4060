// What the page started that only the page can reach: the chats' agents,
// the terminals, the provider logins and the code-map generations. A page
// loaded anew (its web process crashed or was ended) knows none of them, so
// they are ended before it loads: an agent left running would write the
// session file beside the one the reopened chat starts, a terminal or a
// login left open would still count toward its limit, and a generation
// would hold its project's lock.
//
// Left running on purpose: a Builder batch (the reloaded page reads its
// progress and receipt again by the identity it keeps), a project's
// managed-browser host (the next action finds it through its runtime record;
// it ends with Tarvo) and a project's code-map server (the next open reuses
// it).
//
//   (void)end_page_work(core.handle);  // off the window's thread
#pragma once

#include "registry/app.h"
#include "support/result.h"

namespace tarvo {

// Moves the page generation on (AppHandle::turn_page), so that what a call
// of the old page starts from then on ends at once, then stops every chat
// agent as the chat's stop does (each one's status says
// "superseded"), revoking the starts under way; closes every terminal as
// closing its tab does, those still opening too; cancels every provider
// login and every code-map generation as their cancels do. Blocks while
// the agents and logins are killed and reaped; a generation ends within
// its cancel's grace after the call. Everything is ended even when one of
// them fails; the first failure's text.
Status end_page_work(const AppHandle& app);

}  // namespace tarvo
