#include "catalog/vund_import/families.h"

#include <gtest/gtest.h>

namespace tarvo::catalog::vund_import {
namespace {

std::optional<SessionLink> link(std::string id, std::optional<std::string> parent = std::nullopt) {
  return SessionLink{std::move(id), std::move(parent)};
}

TEST(FamilyGroups, ParentsByIdOrPath) {
  const std::vector<std::string> paths = {"/s/a.jsonl", "/s/b.jsonl", "/s/c.jsonl", "/s/d.jsonl", "/s/e.jsonl"};
  const std::vector<std::optional<SessionLink>> links = {
      link("A"),
      link("B", "A"),                     // by id
      link("C", "  \\s\\b.jsonl "),       // by path, other separators, spaces around
      link("D", "unknown"),               // stays alone
      std::nullopt,                       // no session line
  };
  const std::vector<std::vector<size_t>> want = {{0, 1, 2}, {3}, {4}};
  EXPECT_EQ(family_groups(paths, links), want);
}

TEST(FamilyGroups, GroupsFollowTheirRootsPosition) {
  // The first file names the last as its parent: the group's root is the
  // last file, so the lone middle file's group comes first.
  const std::vector<std::string> paths = {"/a", "/b", "/c"};
  const std::vector<std::optional<SessionLink>> links = {link("A", "C"), link("B"), link("C")};
  const std::vector<std::vector<size_t>> want = {{1}, {0, 2}};
  EXPECT_EQ(family_groups(paths, links), want);
}

TEST(FamilyGroups, FirstFileCarryingAnIdWins) {
  const std::vector<std::string> paths = {"/a", "/b", "/c"};
  const std::vector<std::optional<SessionLink>> links = {link("X"), link("X"), link("C", "X")};
  const std::vector<std::vector<size_t>> want = {{0, 2}, {1}};
  EXPECT_EQ(family_groups(paths, links), want);
}

TEST(FamilyGroups, PathKey) {
  EXPECT_EQ(path_reference_key("  /a/b.jsonl\t"), "\\a\\b.jsonl");
  EXPECT_EQ(path_reference_key("C:\\x/y"), "C:\\x\\y");
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
