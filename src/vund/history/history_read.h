// The reader state of a session's durable history pages. The history pages
// open, advance and close it while they hold the sessions lock; until they
// exist it holds nothing.
#pragma once

namespace tarvo::vund::history {

struct HistoryRead {
  // Lets go of whatever the reader holds open.
  void close() {}
};

}  // namespace tarvo::vund::history
