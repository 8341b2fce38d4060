// Message saves and loads through a real catalog file: what is loaded is
// what was saved (each message with its object keys sorted, integers and
// floats kept apart, float values kept), ordinals stay 0…n-1, and saving the
// same list again rewrites no row. A list of the same length whose values
// compare equal is not rewritten, so a stored 0.0 may stand for a saved
// -0.0: the one float difference a comparison of values does not see.
//
// Input: a mode byte choosing the second list (the first rotated, without
// its first or last message, or reversed), then a JSON text: an array is
// the list, any other value a list of one.
#include <algorithm>

#include "catalog/database.h"
#include "catalog/messages.h"
#include "fuzz_support.h"
#include "json_equal_kinds.h"

namespace {

using tarvo::Json;
namespace catalog = tarvo::catalog;
namespace sqlite = tarvo::sqlite;
using tarvo::fuzz::shown;

constexpr std::string_view kSession = "fuzz-session";

sqlite::Db& db() {
  static sqlite::Db connection = [] {
    (void)tarvo::fuzz::scratch_dir();
    auto state = catalog::init_catalog(tarvo::resolve_app_paths());
    FUZZ_CHECK(state.has_value(), "catalog: " << state.error());
    auto opened = catalog::open(*state);
    FUZZ_CHECK(opened.has_value(), "catalog: " << opened.error());
    auto made = opened->exec(
        "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) "
        "VALUES ('fuzz-project', 'p', '/fuzz', 1, 1, 1);"
        "INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at) "
        "VALUES ('fuzz-session', 'fuzz-project', 't', 1, 1, 1);");
    FUZZ_CHECK(made.has_value(), "catalog: " << made.error());
    return std::move(*opened);
  }();
  return connection;
}

std::vector<std::pair<int64_t, std::string>> rows() {
  std::vector<std::pair<int64_t, std::string>> out;
  auto stmt = db().prepare("SELECT ordinal, id FROM messages WHERE session_id = ?1 ORDER BY ordinal");
  FUZZ_CHECK(stmt.has_value(), stmt.error());
  stmt->bind(1, kSession);
  while (*stmt->step()) out.emplace_back(*stmt->integer(0), *stmt->text(1));
  return out;
}

void save_and_check(const std::vector<Json>& messages) {
  auto saved = catalog::replace_messages(db(), kSession, messages);
  FUZZ_CHECK(saved.has_value(), "save failed: " << saved.error());
  auto loaded = catalog::load_session_messages_from_connection(db(), kSession);
  FUZZ_CHECK(loaded.has_value(), "load failed: " << loaded.error());
  FUZZ_CHECK(loaded->size() == messages.size(), loaded->size() << " loaded of " << messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    const Json& back = (*loaded)[i];
    FUZZ_CHECK(tarvo::fuzz::identical(back, tarvo::json::sorted(messages[i]), false),
               "message " << i << " saved " << tarvo::json::dump_compact(messages[i]) << " loaded "
                          << tarvo::json::dump_compact(back));
    FUZZ_CHECK(catalog::same_json(back, messages[i]), "same_json disowns message " << i);
  }
  const auto stored = rows();
  FUZZ_CHECK(stored.size() == messages.size(), stored.size() << " rows for " << messages.size() << " messages");
  for (size_t i = 0; i < stored.size(); ++i) FUZZ_CHECK(stored[i].first == static_cast<int64_t>(i), "ordinal gap");

  // The same list again changes no row.
  saved = catalog::replace_messages(db(), kSession, messages);
  FUZZ_CHECK(saved.has_value(), "second save failed: " << saved.error());
  FUZZ_CHECK(rows() == stored, "saving the same list rewrote rows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const size_t mode = in.below(4);
  auto value = tarvo::json::parse_json(in.rest());
  if (!value) return 0;
  std::vector<Json> first;
  if (value->is_array()) {
    for (const auto& m : *value) first.push_back(m);
  } else {
    first.push_back(*value);
  }
  save_and_check(first);

  std::vector<Json> second = first;
  if (mode == 0 && !second.empty()) std::rotate(second.begin(), second.begin() + 1, second.end());
  if (mode == 1 && !second.empty()) second.erase(second.begin());
  if (mode == 2 && !second.empty()) second.pop_back();
  if (mode == 3) std::reverse(second.begin(), second.end());
  save_and_check(second);
  save_and_check({});
  return 0;
}
