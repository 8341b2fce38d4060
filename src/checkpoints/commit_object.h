// A checkpoint's commit, written by the store itself as a loose object: the
// bytes "git commit-tree <tree> [-p <parent>] -m <message>" would write with
// the checkpoint identity, without a git run of its own (a process costs a
// later capture more than all the rest it writes).
//
//   const std::string commit = TRY(write_commit(store, tree, parent, label));
//
// Where git would write other bytes than the plain ones made here (a store
// whose objects are named by SHA-256, a message git would mend or cut) the
// commit is left to "git commit-tree".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checkpoints/store.h"
#include "support/result.h"

namespace tarvo::checkpoints {

// When a commit says it was made: seconds since the epoch and the local
// offset from UTC in minutes, as git takes them for a commit made now.
struct CommitStamp {
  int64_t seconds = 0;
  int offset_minutes = 0;
};
CommitStamp commit_stamp_now();

// The commit's text as git writes it: tree, parent, author and committer
// (the checkpoint identity), a blank line, the message with a final line
// feed added when it has none.
std::string commit_text(std::string_view tree, const std::optional<std::string>& parent, CommitStamp stamp,
                        std::string_view message);

// Whether git takes `message` into a commit unchanged: no NUL (an argument
// ends there) and nothing that git's UTF-8 check would rewrite.
bool message_kept_as_given(std::string_view message);

// Writes the commit of `tree` (child of `parent`) into the store's objects,
// unless it is there already, and answers its id. With the store's barrier,
// nothing is synced here: the barrier before the ref makes the object and
// its folder durable; without one, the file and its folder are synced.
Result<std::string> write_commit(const Store& store, const std::string& tree, const std::optional<std::string>& parent,
                                 const std::string& message, CommitStamp stamp = commit_stamp_now());

}  // namespace tarvo::checkpoints
