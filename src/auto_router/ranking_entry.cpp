// How a downloaded ranking becomes cache entries, apart from the transport
// so that it can be checked on any body.
#include <charconv>
#include <cmath>

#include "auto_router/benchmarks.h"
#include "support/text.h"

namespace tarvo::auto_router {

namespace {

constexpr size_t kLongestText = 180;

std::optional<uint64_t> whole_non_negative(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

// A price given as a decimal text, finite and not negative; a JSON number
// is not a price.
Json price(const Json& pricing, std::string_view key) {
  // Each refusal in this function answers a JSON null, so the entry still has its price key and an
  // unknown price stays distinct from a price of 0.
  if (!pricing.is_object()) return nullptr;
  const auto found = pricing.find(key);
  if (found == pricing.end() || !found->is_string()) return nullptr;
  std::string_view text = found->get_ref<const std::string&>();
  // `std::from_chars` does not accept a leading plus sign, so one is dropped by hand; "++1" is
  // still refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that does not fit, so the end is compared too: "1e-6"
  // passes, "0.5 usd" does not.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return nullptr;
  // "inf" and "nan" parse without an error, so they have to be refused here.
  if (!std::isfinite(value) || value < 0) return nullptr;
  return value;
}

Json cut_text(const Json& value) {
  return value.is_string() ? Json(text::take_chars(value.get_ref<const std::string&>(), kLongestText)) : Json(nullptr);
}

}  // namespace

std::optional<Json> ranking_entry(const Json& model, size_t index, std::string_view sort) {
  if (!model.is_object()) return std::nullopt;
  // `get` returns references, so the null it gives for a missing key must be an object that
  // outlives the lambda call.
  const Json none;
  auto get = [&](std::string_view key) -> const Json& {
    const auto found = model.find(key);
    return found == model.end() ? none : *found;
  };
  const Json& id = get("id");
  const Json& name = get("name");
  // A model without a text id and name gives no entry; the other fields may be missing and become
  // null, or false for `reasoning`.
  if (!id.is_string() || !name.is_string()) return std::nullopt;
  const auto context = whole_non_negative(get("context_length"));
  const Json& parameters = get("supported_parameters");
  bool reasoning = false;
  if (parameters.is_array()) {
    for (const Json& p : parameters) reasoning = reasoning || (p.is_string() && p.get_ref<const std::string&>() == "reasoning");
  }
  Json entry = Json::object();
  entry["canonicalSlug"] = cut_text(get("canonical_slug"));
  entry["completionUsdPerToken"] = price(get("pricing"), "completion");
  entry["contextLength"] = json::or_null(context);
  entry["id"] = cut_text(id);
  entry["name"] = cut_text(name);
  entry["promptUsdPerToken"] = price(get("pricing"), "prompt");
  // The rank comes from the place in the downloaded list, not among the kept entries. If the
  // second of three models is skipped, the others keep ranks 1 and 3.
  entry["rank"] = static_cast<uint64_t>(index + 1);
  entry["reasoning"] = reasoning;
  entry["sort"] = std::string(sort);
  return entry;
}

Result<Json> read_ranking(const Ranking& ranking, long status, std::string_view body) {
  const std::string name(ranking.name);
  auto parsed = json::parse_json(body);
  // An unparsable body is reported before the status is checked, so a 500 with an HTML page gives
  // this text without its status.
  if (!parsed) return fail("resposta inválida do ranking " + name);
  if (status < 200 || status > 299) {
    return fail("OpenRouter respondeu HTTP " + std::to_string(status) + " ao atualizar " + name);
  }
  const Json* data = parsed->is_object() && parsed->contains("data") ? &(*parsed)["data"] : nullptr;
  if (!data || !data->is_array()) return fail("o ranking " + name + " está ausente");
  Json entries = Json::array();
  // The cap counts downloaded items, including ones later skipped, so the result can be shorter
  // than `kLongestRanking` even when the list is longer.
  const size_t count = std::min(data->size(), kLongestRanking);
  for (size_t i = 0; i < count; ++i) {
    if (auto entry = ranking_entry((*data)[i], i, ranking.sort)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace tarvo::auto_router
