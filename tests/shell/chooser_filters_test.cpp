/*
 * Checks that chooser options of any JSON shape yield name and pattern filters without failing, by
 * flattening each result with told and comparing the text.
 */
#include "shell/policy/chooser_filters.h"

#include <gtest/gtest.h>

namespace tarvo::shell::policy {
namespace {

// "name|pattern,pattern;name|…" for a compact table.
std::string told(const std::vector<ChooserFilter>& filters) {
  std::string text;
  for (const auto& f : filters) {
    // Each filter adds at least its "|", so the text is empty only before the first one and two
    // nameless filters still read "|;|".
    if (!text.empty()) text += ";";
    text += f.name + "|";
    for (size_t i = 0; i < f.patterns.size(); ++i) text += (i ? "," : "") + f.patterns[i];
  }
  return text;
}

TEST(ChooserFilters, ReadsWhatIsTextAndLeavesOutTheRest) {
  struct Case {
    Json options;
    std::string filters;
  };
  // Entries that are not objects are dropped, but an object stays even when its extensions are
  // unusable, giving "x|". An extension md becomes *.md, while "*" stays as it is.
  const Case cases[] = {
      {Json::object(), ""},
      {Json::array(), ""},
      {{{"filters", "md"}}, ""},
      {{{"filters", {{{"name", "Markdown"}, {"extensions", {"md", "markdown"}}}}}}, "Markdown|*.md,*.markdown"},
      {{{"filters", {{{"name", "Tudo"}, {"extensions", {"*"}}}}}}, "Tudo|*"},
      {{{"filters", {"md", 3, {{"extensions", {"txt", 4, nullptr}}}}}}, "|*.txt"},
      {{{"filters", {{{"name", "x"}, {"extensions", "md"}}}}}, "x|"},
      // A name that is not text is left out, as a missing one is.
      {{{"filters", {{{"name", 5}, {"extensions", {"md"}}}}}}, "|*.md"},
      {{{"filters", {{{"name", nullptr}, {"extensions", {"md"}}}}}}, "|*.md"},
      {{{"filters", {{{"name", {{"pt", "Texto"}}}}, {{"name", Json::array()}}}}}, "|;|"},
  };
  for (const auto& c : cases) EXPECT_EQ(told(chooser_filters(c.options)), c.filters) << c.options.dump();
}

}  // namespace
}  // namespace tarvo::shell::policy
