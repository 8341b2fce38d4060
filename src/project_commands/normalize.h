// Saved prompt templates: the rules every template document passes through
// on each read and each write. The file may be edited by hand, so entries
// that break a rule are dropped without an error; normalising a normalised
// document gives it back unchanged.
//
//   Json doc = normalize_commands(parsed);   // {"commands": [...], "version": 1}
//   Json answer = with_exists(doc);          // adds "exists": true
//
// A command keeps args, description, model (only with a "/"), name
// (1-40 of a-z 0-9 '-', lower-cased, unique), template (1-8000 characters)
// and thinking (only when not empty); an argument keeps default (when given),
// label, name (1-32 of a-z 0-9 '_'), options (choice only, 1-20), required
// and type. At most 100 commands and 10 examined arguments per command.
// Keys are inserted in byte order, as the file and the answers show them.
#pragma once

#include "support/json.h"

namespace tarvo::project_commands {

inline constexpr size_t kMaxCommands = 100;
inline constexpr size_t kMaxArgsExamined = 10;

Json normalize_commands(const Json& input);

Json with_exists(Json document);

// The document saved when a save carries none (before normalisation).
Json sample_document();

}  // namespace tarvo::project_commands
