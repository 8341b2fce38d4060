// The permission policy reader on any bytes at the policy file's name,
// checked against a plain statement of the reading rule: bytes that are not
// UTF-8 JSON of an object with a `defaults` object (with `rules`, when
// there, a list and `roles`, when there, an object) are damaged (every
// capability asks, nothing else); otherwise each capability holds its word
// when it is one of the three decisions and asks when not, and every rule
// of the file that is plainly valid is kept unchanged and in order, up to
// 500. The answer's keys are in byte order and normalising it again gives it
// back unchanged.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "permissions/policy.h"
#include "permissions/policy_file.h"
#include "support/fs.h"
#include "support/text.h"

namespace {

using tarvo::Json;
namespace perm = tarvo::permissions;
namespace stdfs = std::filesystem;

constexpr size_t kLargestPolicyFile = 16u << 20;

bool is_word(const Json* value, std::initializer_list<const char*> words) {
  if (!value || !value->is_string()) return false;
  for (const char* word : words) {
    if (*value == word) return true;
  }
  return false;
}

const Json* at(const Json& value, const char* key) {
  return value.is_object() && value.contains(key) ? &value[key] : nullptr;
}

// The rule as the reader must keep it, when it is plainly valid.
std::optional<Json> kept_rule(const Json& rule) {
  const Json* capability = at(rule, "capability");
  const Json* match = at(rule, "match");
  if (!is_word(capability, {"read", "edit", "shell", "network", "mcp", "delegate", "other"})) return std::nullopt;
  if (!is_word(at(rule, "decision"), {"allow", "deny"})) return std::nullopt;
  if (!match || !match->is_string() || match->get_ref<const std::string&>().empty() ||
      match->get_ref<const std::string&>().size() > 2000) {
    return std::nullopt;
  }
  const Json* created = at(rule, "createdAt");
  int64_t created_at = 0;
  if (created && created->is_number_integer() &&
      (!created->is_number_unsigned() || created->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))) {
    created_at = created->get<int64_t>();
  }
  return Json{{"capability", *capability}, {"createdAt", created_at}, {"decision", rule["decision"]}, {"match", *match}};
}

// What the reader must answer for `bytes`: damaged, defaults and rules.
Json expected_reading(std::string_view bytes) {
  Json out{{"damaged", true}, {"defaults", Json::object()}, {"rules", Json::array()}};
  for (const char* capability : {"read", "edit", "shell", "network", "mcp", "delegate", "other"}) {
    out["defaults"][capability] = "ask";
  }
  if (bytes.size() > kLargestPolicyFile || !tarvo::text::is_valid_utf8(bytes)) return out;
  auto value = tarvo::json::parse_json(bytes);
  if (!value || !at(*value, "defaults") || !(*value)["defaults"].is_object()) return out;
  const Json* rules = at(*value, "rules");
  const Json* roles = at(*value, "roles");
  if ((rules && !rules->is_array()) || (roles && !roles->is_object())) return out;
  out["damaged"] = false;
  for (auto& [capability, decision] : out["defaults"].items()) {
    const Json* given = at((*value)["defaults"], capability.c_str());
    if (is_word(given, {"allow", "ask", "deny"})) decision = *given;
  }
  for (const Json& rule : rules ? *rules : Json::array()) {
    if (out["rules"].size() == 500) break;
    if (auto kept = kept_rule(rule)) out["rules"].push_back(std::move(*kept));
  }
  return out;
}

// The policy file of a project in the scratch folder.
const stdfs::path& policy_path(const stdfs::path& data, const stdfs::path& project) {
  static const stdfs::path file = [&] {
    stdfs::create_directories(project);
    return perm::policy_file(data, project).value();
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool wrap = in.flag();
  std::string bytes(in.rest());
  // Wrapped, the bytes stand for rules of a sound document, so that rules
  // are met often.
  if (wrap) bytes = R"({"defaults":{"read":"allow","shell":"deny"},"rules":[)" + bytes + "]}";

  const stdfs::path folder = tarvo::fuzz::scratch_dir() / "studio";
  const stdfs::path project = tarvo::fuzz::scratch_dir() / "project";
  const stdfs::path& file = policy_path(folder, project);
  auto written = tarvo::fs::write_atomic(file, bytes, {.fsync = false, .create_parents = true});
  FUZZ_CHECK(written, "cannot write " << file);
  auto read = perm::read_policy_in(folder, project);
  FUZZ_CHECK(read, read.error());
  const Json policy = perm::kPermissionPolicy.encode(*read);

  const Json want = expected_reading(bytes);
  const Json got{{"damaged", policy.value("damaged", false)}, {"defaults", policy["defaults"]}, {"rules", policy["rules"]}};
  FUZZ_CHECK(tarvo::fuzz::identical(tarvo::json::sorted(got), tarvo::json::sorted(want)), "read " << tarvo::fuzz::shown(bytes) << "\n  as " << got.dump()
                                                       << "\n  not " << want.dump());
  if (want["damaged"]) {
    FUZZ_CHECK(policy["roles"].empty() && policy["preset"] == "personalizado", "damaged as " << policy.dump());
  }

  FUZZ_CHECK(tarvo::json::dump_compact(policy) == tarvo::json::dump_sorted(policy), "keys out of order: "
                                                                                        << policy.dump());
  Json unmarked = policy;
  unmarked.erase("damaged");
  const Json again = perm::kPermissionPolicy.encode(perm::normalize_policy(unmarked));
  FUZZ_CHECK(tarvo::fuzz::identical(again, unmarked), "normalising twice changes " << unmarked.dump() << "\n  into "
                                                                                     << again.dump());
  return 0;
}
