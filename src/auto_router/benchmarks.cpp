#include "auto_router/benchmarks.h"

#include "auto_router/api.h"
#include "auto_router/key_store.h"
#include "auto_router/local_files.h"
#include "support/fs.h"
#include "support/http.h"

namespace tarvo::auto_router {

namespace stdfs = std::filesystem;

namespace {

constexpr size_t kLongestBody = 64u << 20;
// Four rankings of at most 1,000 entries whose texts are cut to 180
// characters stay well below this; a larger file is no cache, like a FIFO or
// a device at the name.
constexpr uint64_t kLongestCache = 32u << 20;

std::optional<uint64_t> whole_non_negative(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

// The cache on disk when it is worth serving; anything else is no cache.
std::optional<Json> read_cache(const stdfs::path& path) {
  auto bytes = fs::read_capped(path, kLongestCache);
  if (!bytes) return std::nullopt;
  auto document = json::parse_json(*bytes);
  if (!document || !valid_cache(*document)) return std::nullopt;
  return std::move(*document);
}

Result<Json> fetch_catalog(http::Client& client, const ApiBase& base, std::string_view key, const Ranking& ranking) {
  const std::string url = base.url + std::string(kModelsPath) + "?sort=" + std::string(ranking.sort) +
                          "&limit=1000&output_modalities=text";
  const std::string no_answer = "não foi possível atualizar o ranking " + std::string(ranking.name);
  auto response = client.get(url, {{"Authorization", "Bearer " + std::string(key)}});
  if (!response) return fail(no_answer);
  auto body = http::read_bounded(*response, kLongestBody);
  if (!body || body->over_limit) return fail("resposta inválida do ranking " + std::string(ranking.name));
  return read_ranking(ranking, body->status, body->body);
}

}  // namespace

bool valid_cache(const Json& document) {
  if (!document.is_object()) return false;
  const auto schema = document.find("schemaVersion");
  const auto updated = document.find("updatedAt");
  const auto benchmarks = document.find("benchmarks");
  return schema != document.end() && whole_non_negative(*schema) == 1u && updated != document.end() &&
         whole_non_negative(*updated) && benchmarks != document.end() && benchmarks->is_object();
}

bool is_stale(int64_t now_ms, uint64_t updated_at) {
  if (now_ms < 0) return false;
  const auto now = static_cast<uint64_t>(now_ms);
  return now > updated_at && now - updated_at > static_cast<uint64_t>(kStaleAfterMs);
}

bool wants_refresh(const std::optional<Json>& refresh, bool stale) {
  if (!refresh) return false;
  if (refresh->is_boolean()) return refresh->get<bool>();
  if (!refresh->is_string()) return false;
  const auto& text = refresh->get_ref<const std::string&>();
  return text == "force" || (text == "if-stale" && stale);
}

Result<Json> download_rankings(std::string_view key, const Clock& clock) {
  const auto base = api_base();
  auto client = base ? http::Client::create(client_options(*base, router_limit(25)))
                     : Result<http::Client>(fail("no usable address"));
  if (!client) return fail("não foi possível iniciar a conexão com os rankings");
  if (!fits_in_header(key)) return fail("não foi possível atualizar o ranking " + std::string(kRankings[0].name));
  Json benchmarks = Json::object();
  for (const Ranking& ranking : kRankings) {
    benchmarks[std::string(ranking.name)] = TRY(fetch_catalog(*client, *base, key, ranking));
  }
  const int64_t now = clock.now_ms();
  Json document = Json::object();
  document["benchmarks"] = std::move(benchmarks);
  document["schemaVersion"] = 1;
  document["source"] = kRankingsSource;
  document["updatedAt"] = static_cast<uint64_t>(now < 0 ? 0 : now);
  return document;
}

Result<Json> refresh_rankings(const stdfs::path& dir, std::string_view key, const Clock& clock) {
  Json document = TRY(download_rankings(key, clock));
  if (!fs::make_dirs(dir)) return fail("não foi possível criar o cache de rankings");
  std::string bytes;
  try {
    bytes = json::dump_sorted(document);
  } catch (const std::exception&) {
    return fail("não foi possível salvar os rankings");
  }
  // Written to a sibling and renamed over, so a reader never meets half a cache.
  if (!fs::write_atomic(dir / kRankingsFileName, bytes)) return fail("não foi possível salvar os rankings locais");
  return document;
}

Result<BenchmarksAnswer> get_auto_router_benchmarks_blocking(const AppHandle& app, const std::optional<Json>& refresh,
                                                             const Clock& clock) {
  const stdfs::path dir = TRY(local_data_dir(app, "não foi possível localizar os rankings locais: "));
  const auto cache = read_cache(dir / kRankingsFileName);
  const bool stale = !cache || is_stale(clock.now_ms(), *whole_non_negative((*cache)["updatedAt"]));
  if (!wants_refresh(refresh, stale)) {
    return BenchmarksAnswer{.catalog = cache ? *cache : Json(nullptr), .error = std::nullopt, .stale = stale};
  }
  const auto key = TRY(read_secret(app));
  if (!key) return fail(kRefreshNeedsKey);
  return BenchmarksAnswer{.catalog = TRY(refresh_rankings(dir, *key, clock)), .error = std::nullopt, .stale = false};
}

}  // namespace tarvo::auto_router
