// The rankings cache on any bytes: a body read as a cache document is
// called valid exactly when every field it is served by holds what it
// must; read as one ranking's answer, entries number at most 1,000 with
// rising ranks of at most 1,000, every entry has its nine keys in byte
// order, texts of at most 180 characters and prices that are finite and
// not negative.
#include <cmath>

#include "auto_router/benchmarks.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace ar = tarvo::auto_router;

// Every field the cache is served by: schemaVersion the integer 1 (not
// 1.0), updatedAt an integer from 0 up (one the staleness rule can take),
// benchmarks an object.
bool fit_to_serve(const tarvo::Json& document) {
  if (!document.is_object()) return false;
  const auto field = [&](const char* key) {
    const auto found = document.find(key);
    return found == document.end() ? tarvo::Json() : *found;
  };
  const tarvo::Json schema = field("schemaVersion"), updated = field("updatedAt");
  const bool schema_one = (schema.is_number_unsigned() || schema.is_number_integer()) && schema.get<int64_t>() == 1;
  const bool updated_whole = updated.is_number_unsigned() || (updated.is_number_integer() && updated.get<int64_t>() >= 0);
  return schema_one && updated_whole && field("benchmarks").is_object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const auto& ranking = ar::kRankings[in.below(4)];
  const long status = in.flag() ? 200 : 100 + static_cast<long>(in.byte()) * 2;
  const std::string_view body = in.rest();

  if (auto document = tarvo::json::parse_json(body)) {
    FUZZ_CHECK(ar::valid_cache(*document) == fit_to_serve(*document), "valid_cache misjudges " << shown(body));
  }

  const auto entries = ar::read_ranking(ranking, status, body);
  if (!entries) {
    FUZZ_CHECK(entries.error().ends_with(std::string(ranking.name)) ||
                   entries.error() == "o ranking " + std::string(ranking.name) + " está ausente",
               "a failure that does not name the ranking: " << shown(entries.error()));
    return 0;
  }
  FUZZ_CHECK(status >= 200 && status <= 299, "entries for status " << status);
  FUZZ_CHECK(entries->size() <= ar::kLongestRanking, "too many entries");
  uint64_t last = 0;
  for (const tarvo::Json& entry : *entries) {
    const uint64_t rank = entry["rank"].get<uint64_t>();
    FUZZ_CHECK(rank > last && rank <= ar::kLongestRanking, "rank " << rank << " after " << last);
    last = rank;
    std::string previous;
    for (const auto& [key, value] : entry.items()) {
      FUZZ_CHECK(key > previous, "keys out of order at " << key);
      previous = key;
    }
    FUZZ_CHECK(entry.size() == 9, "an entry of " << entry.size() << " keys");
    for (const char* text : {"id", "name", "canonicalSlug"}) {
      if (entry[text].is_string()) {
        FUZZ_CHECK(tarvo::text::char_count(entry[text].get<std::string>()) <= 180, text << " too long");
      }
    }
    for (const char* price : {"promptUsdPerToken", "completionUsdPerToken"}) {
      if (!entry[price].is_null()) {
        const double value = entry[price].get<double>();
        FUZZ_CHECK(std::isfinite(value) && value >= 0, price << " " << value);
      }
    }
    FUZZ_CHECK(entry["sort"] == ranking.sort, "sort");
  }
  return 0;
}
