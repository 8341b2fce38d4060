/*
 * Reads and writes the list of metrics baselines kept for a project. read_baselines loads the
 * bytes under a size limit and hands them to parse_baselines, which checks the structure through
 * read_entry, read_report and the two value readers. baselines_text goes the other way and
 * produces text without writing it, so storing the result is up to the caller. A single bad entry
 * fails the whole list, so a caller does not mistake part of a file for all of it.
 */
#include "quality/baseline.h"

#include <cerrno>
#include <cmath>

#include "quality/config.h"
#include "quality/project.h"
#include "support/fs.h"
#include "support/json_path.h"

namespace tarvo::quality {

namespace {

constexpr std::string_view kInvalid = "Baseline inválida; arquivo preservado: ";

// Null gives an empty optional, meaning no measurement, which is a success and distinct from a
// measured 0.
Result<std::optional<double>> read_value(const Json& value) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return fail("invalid type: " + json::describe_unexpected(value) + ", expected f64");
  const double number = value.get<double>();
  if (!std::isfinite(number)) return fail("number out of range");
  return std::optional<double>(number);
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail("invalid type: " + json::describe_unexpected(value) + ", expected a string");
  return value.get<std::string>();
}

Result<MetricsReport> read_report(const Json& value) {
  if (!value.is_object()) {
    return fail("invalid type: " + json::describe_unexpected(value) + ", expected struct MetricsReport");
  }
  MetricsReport report;
  // Both keys are tested before value[...] is used, because operator[] on a const Json requires
  // the key to exist.
  for (const char* key : {"kind", "details"}) {
    if (!value.contains(key)) return fail("missing field `" + std::string(key) + "`");
  }
  report.kind = TRY(read_text(value["kind"]));
  report.details = TRY(read_text(value["details"]));
  // An absent "value" is allowed and leaves the report's default in place.
  if (value.contains("value")) report.value = TRY(read_value(value["value"]));
  return report;
}

Result<MetricsBaseline> read_entry(const Json& value) {
  if (!value.is_object()) {
    return fail("invalid type: " + json::describe_unexpected(value) + ", expected struct MetricsBaseline");
  }
  // As in read_report, presence comes first so that the const lookups below are valid.
  for (const char* key : {"python_hash", "reports"}) {
    if (!value.contains(key)) return fail("missing field `" + std::string(key) + "`");
  }
  MetricsBaseline entry;
  entry.python_hash = TRY(read_text(value["python_hash"]));
  const Json& reports = value["reports"];
  if (!reports.is_array()) return fail("invalid type: " + json::describe_unexpected(reports) + ", expected a sequence");
  for (const Json& r : reports) entry.reports.push_back(TRY(read_report(r)));
  return entry;
}

}  // namespace

// The name depends on the project path's native text exactly as passed. Changing the prefix or
// suffix would make read_baselines miss existing files and answer an empty list.
std::filesystem::path baseline_path(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  return quality_dir(data_dir) / ("v2-" + private_key(kProjectLabel, project.native()) + ".metrics-baseline.json");
}

Result<std::vector<MetricsBaseline>> parse_baselines(std::string_view bytes) {
  // The path's length tells the records apart: 0 is an entry, with one step, and 0/reports/2 is a
  // report, with three. Only their known keys are refused when repeated.
  const auto doc = json::parse_json_by_path(bytes, [](const json::JsonPath& at, std::string_view key) {
    if (at.size() == 1) return key == "python_hash" || key == "reports";
    return at.size() == 3 && (key == "kind" || key == "value" || key == "details");
  });
  if (!doc) return fail(std::string(kInvalid) + doc.error());
  if (!doc->is_array()) {
    return fail(std::string(kInvalid) + "invalid type: " + json::describe_unexpected(*doc) + ", expected a sequence" +
                json::position_after(bytes, {}));
  }
  std::vector<MetricsBaseline> list;
  for (size_t i = 0; i < doc->size(); ++i) {
    auto entry = read_entry((*doc)[i]);
    // The readers carry no path, so a fault anywhere inside entry 3 is given the position of entry
    // 3.
    if (!entry) return fail(std::string(kInvalid) + entry.error() + json::position_after(bytes, {std::to_string(i)}));
    list.push_back(std::move(*entry));
  }
  return list;
}

Result<std::vector<MetricsBaseline>> read_baselines(const std::filesystem::path& path) {
  // Our own file, never a link: one at its name is refused, not followed.
  auto read = fs::read_bounded(path, kMaxBaselineBytes, fs::Links::refuse);
  if (!read) {
    // Only a failure to open with ENOENT counts as no baseline yet. Other errors are reported,
    // since an empty list would hide stored values.
    if (read.error().step == fs::ReadStep::open && read.error().err == ENOENT) return std::vector<MetricsBaseline>{};
    return fail("Não foi possível ler a baseline: " + read.error().text());
  }
  // Tested before parsing, as cut-off bytes would otherwise be reported as invalid JSON.
  if (read->truncated) return fail("Baseline excede 16 MiB; arquivo preservado.");
  return parse_baselines(read->bytes);
}

std::string baselines_text(const std::vector<MetricsBaseline>& list) {
  Json out = Json::array();
  for (const auto& entry : list) {
    Json reports = Json::array();
    for (const auto& r : entry.reports) {
      // A missing value is written as null, which read_value turns back into an empty optional.
      reports.push_back(Json{{"kind", r.kind}, {"value", json::or_null(r.value)}, {"details", r.details}});
    }
    out.push_back(Json{{"python_hash", entry.python_hash}, {"reports", std::move(reports)}});
  }
  return json::dump_pretty(out);
}

}  // namespace tarvo::quality
