// The small readers of what the agent and its tools print or keep.
//
// Mode 0: a session file cut for a fork (prepare_fork_source) against the
// rule written out: lines up to and including the chosen entry, each
// without its ending and followed by one line feed; a line that is not one
// JSON value fails. Mode 1: RTK's version output, the agent's `config get`
// answers, a start request id and a session file key: a version's three
// numbers stand in the text as a dotted run of digits, and one written as
// RTK writes it reads back to its numbers; a config value is the object's
// text "value" or else the trimmed last line; a key is the trimmed text,
// made canonical when it names something that exists.
#include <fstream>
#include <set>

#include "fuzz_support.h"
#include "support/hash.h"
#include "support/fs.h"
#include "support/text.h"
#include "vund/memory/settings.h"
#include "vund/rtk.h"
#include "vund/runtime_startup/startup_requests.h"
#include "vund/session/fork.h"

namespace {

namespace stdfs = std::filesystem;
using tarvo::fuzz::shown;
namespace vund = tarvo::vund;

// The fork copy's content, or the start of the failure's text.
std::pair<std::optional<std::string>, std::string> fork_oracle(std::string_view file, std::string_view entry) {
  if (!tarvo::text::is_valid_utf8(file)) return {std::nullopt, "não foi possível ler a sessão para criar o fork: "};
  std::string kept;
  size_t start = 0;
  while (start < file.size()) {
    size_t nl = file.find('\n', start);
    std::string_view line = file.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = nl == std::string_view::npos ? file.size() : nl + 1;
    const auto value = tarvo::json::parse_json(line);
    if (!value) return {std::nullopt, "a sessão Vund contém JSON inválido: "};
    kept += std::string(line) + "\n";
    if (value->is_object() && value->contains("id") && (*value)["id"].is_string() && (*value)["id"] == entry) {
      return {kept, ""};
    }
  }
  return {std::nullopt, std::string(vund::session::kForkEntryGone)};
}

void check_fork(tarvo::fuzz::Input& in) {
  const std::string entry(in.text(16));
  const std::string file(in.rest());
  const auto source = tarvo::fuzz::scratch_dir() / "session.jsonl";
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  const auto [want, want_error] = fork_oracle(file, entry);
  const auto got = vund::session::prepare_fork_source(source.string(), entry);
  if (!want) {
    FUZZ_CHECK(!got && got.error().starts_with(want_error),
               "fork of " << shown(file) << " at " << shown(entry) << ": " << (got ? "a copy" : got.error()));
    return;
  }
  FUZZ_CHECK(got.has_value(), "fork of " << shown(file) << " at " << shown(entry) << ": " << got.error());
  const auto copy = tarvo::fs::read_capped(*got, 1u << 30);
  std::error_code ec;
  stdfs::remove(*got, ec);
  FUZZ_CHECK(copy && *copy == *want, "fork copy of " << shown(file) << " is " << (copy ? shown(*copy) : "unreadable"));
  FUZZ_CHECK(got->parent_path() == tarvo::fuzz::scratch_dir() / "tmp", "fork copy outside the temporary folder");
}

// Whether `text` holds digit runs "A.B.C" (each run whole) with the three
// values; leading zeros allowed.
bool holds_version(std::string_view text, const vund::RtkVersion& v) {
  const uint64_t want[] = {v.major, v.minor, v.patch};
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (size_t start = 0; start < text.size(); ++start) {
    if (!digit(start) || (start > 0 && digit(start - 1))) continue;
    size_t at = start;
    bool same = true;
    for (int part = 0; part < 3 && same; ++part) {
      if (part > 0 && (at >= text.size() || text[at++] != '.')) same = false;
      unsigned __int128 value = 0;
      const size_t from = at;
      while (same && digit(at) && value <= UINT64_MAX) value = value * 10 + static_cast<unsigned>(text[at++] - '0');
      // A patch keeps only its leading digits; major and minor end at a dot.
      same = same && at > from && !digit(at) && value == want[part];
    }
    if (same) return true;
  }
  return false;
}

// The value of a `config get --json` answer as documented: the object's
// text "value", else the last line (a final line feed ends it) trimmed.
std::optional<std::string> config_oracle(std::string_view text) {
  if (const auto doc = tarvo::json::parse_json(text); doc && doc->is_object()) {
    const auto value = doc->find("value");
    if (value != doc->end() && value->is_string()) return value->get<std::string>();
  }
  std::string_view rest = text;
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  const size_t newline = rest.rfind('\n');
  const std::string line = tarvo::text::trim(newline == std::string_view::npos ? rest : rest.substr(newline + 1));
  if (line.empty()) return std::nullopt;
  return line;
}

void check_built_version(std::string_view text) {
  uint64_t parts[3] = {0, 0, 0};
  for (size_t i = 0; i < std::min<size_t>(text.size(), 24); ++i) {
    parts[i / 8] = parts[i / 8] << 8 | static_cast<uint8_t>(text[i]);
  }
  const std::string line = "rtk " + std::string(text.size() % 2 ? "v" : "") + std::to_string(parts[0]) + "." +
                           std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "\n";
  const auto read = vund::parse_rtk_version(line);
  FUZZ_CHECK(read && read->major == parts[0] && read->minor == parts[1] && read->patch == parts[2],
             shown(line) << " read as " << (read ? read->text : std::string("none")));
}

void check_texts(std::string_view text) {
  if (const auto version = vund::parse_rtk_version(text)) {
    const std::string expected =
        std::to_string(version->major) + "." + std::to_string(version->minor) + "." + std::to_string(version->patch);
    FUZZ_CHECK(version->text == expected, "version text " << shown(version->text));
    const auto again = vund::parse_rtk_version(version->text);
    FUZZ_CHECK(again && again->text == version->text, "version " << shown(version->text) << " does not read again");
    FUZZ_CHECK(holds_version(text, *version), "version " << shown(version->text) << " is not in " << shown(text));
  }
  check_built_version(text);

  const auto value = vund::memory::parse_config_value(text);
  const auto want_value = config_oracle(text);
  FUZZ_CHECK(value.has_value() == want_value.has_value() && (!value || *value == *want_value),
             "config value of " << shown(text) << ": " << shown(value ? *value : value.error()));
  if (!value) FUZZ_CHECK(value.error() == vund::memory::kNoValue, "config value error " << shown(value.error()));
  const auto backend = vund::memory::parse_memory_backend(text);
  if (backend) {
    FUZZ_CHECK(std::find(std::begin(vund::memory::kBackendNames), std::end(vund::memory::kBackendNames), *backend) !=
                   std::end(vund::memory::kBackendNames),
               "backend " << shown(*backend));
  } else {
    FUZZ_CHECK(backend.error() == vund::memory::kNoBackend ||
                   backend.error().starts_with(vund::memory::kUnknownBackend),
               "backend error " << shown(backend.error()));
  }

  const auto id = vund::runtime_startup::normalize_request_id(text);
  const auto uuid = text.size() == 36 ? tarvo::hash::parse_uuid(text) : std::nullopt;
  FUZZ_CHECK(id.has_value() == uuid.has_value(), "request id reading of " << shown(text));
  if (id) FUZZ_CHECK(*id == *uuid, "request id " << shown(*id));

  const auto key = vund::session::session_file_key(text);
  const std::string trimmed = tarvo::text::trim(text);
  FUZZ_CHECK(key.has_value() == !trimmed.empty(), "session file key of " << shown(text));
  // A path cannot hold a NUL: the file system reads such a text only up to
  // it, so its key is left unchecked.
  if (key && trimmed.find('\0') == std::string::npos) {
    std::error_code ec;
    const bool named = stdfs::exists(trimmed, ec);
    FUZZ_CHECK(named ? key->is_absolute() && stdfs::equivalent(*key, trimmed, ec) : *key == trimmed,
               "session file key of " << shown(text) << " is " << shown(key->string()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  (void)tarvo::fuzz::scratch_dir();
  if (in.flag()) {
    check_texts(in.rest());
  } else {
    check_fork(in);
  }
  return 0;
}
