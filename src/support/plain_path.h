// The checks that a relative path text, or a single name, holds only plain
// names, made on the text alone: nothing is resolved on disk. Each kind of
// caller has its rule, named here, so that two callers that should agree
// say the same rule and one that differs says how.
//
//   plain_relative("skills/a.md", RelativeRule::strict)   -> {"skills", "a.md"}
//   plain_relative("./a//b/", RelativeRule::tidied)       -> {"a", "b"}
//   plain_relative("a/../b", RelativeRule::strict)        -> PathFault::dot_dot
//   plain_name("notes.md", NameRule::entry)               -> ok
//   plain_name("a\\b", NameRule::typed_entry)             -> PathFault::separator
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

namespace tarvo {

// Why a text is refused, so each caller can word it.
enum class PathFault {
  empty,       // nothing at all
  too_long,    // over the rule's length
  absolute,    // begins with a separator
  drive,       // holds ':' (a drive or a stream name on another system)
  nul,         // holds U+0000: the system would read a shorter name
  empty_name,  // a leading, doubled or trailing separator
  dot,         // a "." name, or (tidied) no name left at all
  dot_dot,     // a ".." name
  separator,   // a name holding a separator
  bad_byte,    // a name byte outside the rule's set
};

// The longest path text the typed rule takes.
inline constexpr size_t kMaxTypedRelativePath = 1024;

enum class RelativeRule {
  // Every name plain: no empty name, no "." or "..". Only '/' separates.
  strict,
  // strict, for a path a user may have typed on another system: '\' also
  // separates, ':' is refused, and it holds at most kMaxTypedRelativePath bytes.
  typed,
  // A path sent by the front end: empty names and "." are dropped (so
  // "./a//b/" is "a/b"), ".." is refused, and some name must remain. Only '/'
  // separates; '\' is an ordinary name byte.
  tidied,
  // A carried file table's entry: no "..", and no "." as the first name
  // (it would alias the folder itself); other odd spellings ("a//b") are
  // caught by the read-back of what was written.
  carried,
};

// The names of `text` under `rule` (views into `text`), or why it is
// refused. Every rule refuses an empty text, a leading separator and a NUL;
// the whole-text faults come before those of its names.
std::expected<std::vector<std::string_view>, PathFault> plain_relative(std::string_view text, RelativeRule rule);

enum class NameRule {
  // A name in a folder: not empty, "." or "..", no NUL and no '/'.
  entry,
  // entry, for a name the user types: '\' is a separator too.
  typed_entry,
  // A skill's folder name: 1 to 100 bytes of ASCII letters, digits, ".",
  // "_" and "-", neither "." nor "..". Not trimmed.
  skill_folder,
  // A skill pack's id: as skill_folder, at most 80 bytes.
  pack_id,
};

// Whether `text` is a single plain name under `rule`, or why not. Faults
// come in this order: empty, too long, "." or "..", NUL, separator, byte.
std::expected<void, PathFault> plain_name(std::string_view text, NameRule rule);

}  // namespace tarvo
