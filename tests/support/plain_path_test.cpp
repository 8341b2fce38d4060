/*
 * Runs tables of texts through plain_relative and plain_name, which decide whether a text may
 * serve as a relative path or as a single name under a given rule. Both answers are first brought
 * into one comparable Outcome, so that a row can state either the kept names or the fault. The
 * same text often appears under several rules, as the rules differ in what separates names, what
 * is dropped and what is refused.
 */
#include "support/plain_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo {
namespace {

using Names = std::vector<std::string>;

// What a check answered, as one comparable value: the kept names, or the fault.
struct Outcome {
  // Just one of the two is set, by ok or by refused. Comparing both fields means that a wrong
  // fault fails a case just as a wrong list of names does.
  std::optional<Names> names;
  std::optional<PathFault> fault;
  bool operator==(const Outcome&) const = default;
};

Outcome ok(Names names) { return {std::move(names), std::nullopt}; }
Outcome refused(PathFault fault) { return {std::nullopt, fault}; }

Outcome relative(const std::string& text, RelativeRule rule) {
  const auto names = plain_relative(text, rule);
  if (!names) return refused(names.error());
  // Builds owned strings from the names, so the Outcome does not depend on the local result and a
  // row can list its names as literals.
  return ok(Names(names->begin(), names->end()));
}

Outcome name(const std::string& text, NameRule rule) {
  const auto plain = plain_name(text, rule);
  // A name check has no list to report, so success is an empty list, which still differs from a
  // refusal.
  return plain ? ok({}) : refused(plain.error());
}

// Joins the parts around an explicit NUL, since a literal turned into a string through a `const
// char*` would end at the NUL and the case would test a shorter text.
std::string with_nul(const char* before, const char* after) { return std::string(before) + '\0' + after; }

const char* rule_name(RelativeRule rule) {
  switch (rule) {
    case RelativeRule::strict: return "strict";
    case RelativeRule::typed: return "typed";
    case RelativeRule::tidied: return "tidied";
    case RelativeRule::carried: return "carried";
  }
  // Reached only by a value outside the four rules. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point out a new rule.
  return "?";
}

TEST(PlainPath, RelativeRules) {
  using enum PathFault;
  using R = RelativeRule;
  // Sits exactly on the limit, so `longest` passes under typed and one more `a` is too_long.
  // Strict has no such limit and takes the longer text.
  const std::string longest(kMaxTypedRelativePath, 'a');
  // The rules part ways on the same input. `a//b/` keeps its empty names under carried, as `a`,
  // ``, `b`, ``, while strict refuses `a//b` for its empty name and tidied would rather drop such
  // names. A backslash separates only under typed, so `a\..` is one ordinary name under tidied but
  // `a\..\b` is a dot_dot fault under typed. Under tidied, `.//./` leaves no name at all and is
  // refused as dot.
  const struct {
    std::string text;
    RelativeRule rule;
    Outcome expected;
  } cases[] = {
      // strict: every name plain, only '/' separates.
      {"a/b.md", R::strict, ok({"a", "b.md"})},
      {"a\\b", R::strict, ok({"a\\b"})},
      {"a:b", R::strict, ok({"a:b"})},
      {longest + "a", R::strict, ok({longest + "a"})},
      {"", R::strict, refused(empty)},
      {"/a", R::strict, refused(absolute)},
      {with_nul("a", "b"), R::strict, refused(nul)},
      {".", R::strict, refused(dot)},
      {"./a", R::strict, refused(dot)},
      {"..", R::strict, refused(dot_dot)},
      {"a/../b", R::strict, refused(dot_dot)},
      {"a//b", R::strict, refused(empty_name)},
      {"a/", R::strict, refused(empty_name)},
      // typed: '\' separates too, ':' and over-long texts refused.
      {"notes\\a.md", R::typed, ok({"notes", "a.md"})},
      {longest, R::typed, ok({longest})},
      {longest + "a", R::typed, refused(too_long)},
      {"", R::typed, refused(empty)},
      {"\\tmp\\a", R::typed, refused(absolute)},
      {"/tmp/a", R::typed, refused(absolute)},
      {"C:x", R::typed, refused(drive)},
      {with_nul("a", "b"), R::typed, refused(nul)},
      {"a\\..\\b", R::typed, refused(dot_dot)},
      {"a\\\\b", R::typed, refused(empty_name)},
      {"a/", R::typed, refused(empty_name)},
      {".\\a", R::typed, refused(dot)},
      // tidied: "." and empty names dropped, ".." refused, something left.
      {"./src//a.ts/", R::tidied, ok({"src", "a.ts"})},
      {"a\\..", R::tidied, ok({"a\\.."})},
      {"", R::tidied, refused(empty)},
      {"/etc/passwd", R::tidied, refused(absolute)},
      {with_nul("a/..", "x"), R::tidied, refused(nul)},
      {"..", R::tidied, refused(dot_dot)},
      {"a/../b", R::tidied, refused(dot_dot)},
      {".", R::tidied, refused(dot)},
      {".//./", R::tidied, refused(dot)},
      // carried: no ".." and no leading "."; the rest is left to the read-back.
      {"a/b", R::carried, ok({"a", "b"})},
      {"a//b/", R::carried, ok({"a", "", "b", ""})},
      {"a/./b", R::carried, ok({"a", ".", "b"})},
      {".hidden/a", R::carried, ok({".hidden", "a"})},
      {"", R::carried, refused(empty)},
      {"/a", R::carried, refused(absolute)},
      {with_nul("a", ""), R::carried, refused(nul)},
      {"./a", R::carried, refused(dot)},
      {"a/../b", R::carried, refused(dot_dot)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative(c.text, c.rule), c.expected) << rule_name(c.rule) << ": " << c.text;
  }
}

TEST(PlainPath, NameRules) {
  using enum PathFault;
  using N = NameRule;
  // Limits are tried on both sides: 100 and 101 bytes for skill_folder, 80 and 81 for pack_id,
  // while entry takes 300. The length is in bytes, and `á` fails as bad_byte because its bytes are
  // not ASCII.
  const struct {
    std::string text;
    NameRule rule;
    std::optional<PathFault> fault;
  } cases[] = {
      // entry: a name in a folder.
      {"notes.md", N::entry, std::nullopt},
      {" a b ", N::entry, std::nullopt},
      {"a\\b", N::entry, std::nullopt},
      {std::string(300, 'a'), N::entry, std::nullopt},
      {"", N::entry, empty},
      {".", N::entry, dot},
      {"..", N::entry, dot_dot},
      {with_nul("a", "b"), N::entry, nul},
      {"a/b", N::entry, separator},
      {"a/", N::entry, separator},
      // typed_entry: '\' is a separator as well.
      {"notes.md", N::typed_entry, std::nullopt},
      {"a\\b", N::typed_entry, separator},
      {"a/b", N::typed_entry, separator},
      {"..", N::typed_entry, dot_dot},
      {with_nul("", "a"), N::typed_entry, nul},
      // skill_folder: 1 to 100 portable bytes.
      {"my-skill_1.0", N::skill_folder, std::nullopt},
      {std::string(100, 'a'), N::skill_folder, std::nullopt},
      {std::string(101, 'a'), N::skill_folder, too_long},
      {"", N::skill_folder, empty},
      {".", N::skill_folder, dot},
      {"..", N::skill_folder, dot_dot},
      {"a b", N::skill_folder, bad_byte},
      {"á", N::skill_folder, bad_byte},
      {"a/b", N::skill_folder, separator},
      {with_nul("a", ""), N::skill_folder, nul},
      // pack_id: the same bytes, at most 80.
      {std::string(80, 'a'), N::pack_id, std::nullopt},
      {std::string(81, 'a'), N::pack_id, too_long},
      {"..", N::pack_id, dot_dot},
      {"a+b", N::pack_id, bad_byte},
  };
  for (const auto& c : cases) {
    // A row without a fault expects success, which name reports as an empty list.
    const Outcome expected = c.fault ? refused(*c.fault) : ok({});
    EXPECT_EQ(name(c.text, c.rule), expected) << static_cast<int>(c.rule) << ": " << c.text;
  }
}

}  // namespace
}  // namespace tarvo
