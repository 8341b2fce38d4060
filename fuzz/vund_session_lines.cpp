// The agent's JSON-lines records and prompt titles.
//
// Mode 0, one line: read_vund_event and read_metadata against an oracle
// over the strict reader's value (a key given twice anywhere, a defined key
// of the wrong type or a value that is not an object makes the line
// invalid; null counts as absent), and first_prompt_text against the
// lenient reader's value.
// Mode 1, a prompt: prompt_title gives one line of at most 72 characters,
// white space folded to single spaces, none at either end, and a title
// reads as itself again.
#include "catalog/vund_import/line_records.h"
#include "catalog/vund_import/prompt.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace vi = tarvo::catalog::vund_import;

// The text of `key`: absent (nullopt inside), or invalid (nullopt outside).
std::optional<std::optional<std::string>> text_field(const Json& object, const char* key) {
  // A missing key and a JSON null take the same way out. `{"id":7}` gives an outer nullopt for
  // "id", `{"id":null}` an outer value with nothing inside, and `{"id":"a"}` one holding "a".
  auto it = object.find(key);
  // The inner type is spelled out because a bare nullopt would empty the outer level and turn an
  // absent key into an invalid one.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::nullopt;
  return std::optional<std::string>(it->get<std::string>());
}

// No type is wrong here, unlike in text_field: a value other than null is handed back as it
// stands, so such a field cannot make a line invalid.
std::optional<Json> any_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return *it;
}

void check_event(std::string_view line, const tarvo::Result<Json>& value) {
  const auto got = vi::read_vund_event(line);
  // A failed strict parse and a value such as `[1]` are judged alike: the reader must refuse both.
  if (!value || !value->is_object()) {
    FUZZ_CHECK(!got, "an event from a line that is not one object: " << shown(line));
    return;
  }
  const Json& v = *value;
  const auto type = text_field(v, "type"), id = text_field(v, "id"), cwd = text_field(v, "cwd"),
             title = text_field(v, "title"), parent = text_field(v, "parentSession");
  bool valid = type && id && cwd && title && parent;
  auto message = v.find("message");
  const bool has_message = message != v.end() && !message->is_null();
  // Starts as "valid but absent", so that a line without a message is not made invalid by its
  // role.
  std::optional<std::optional<std::string>> role = std::optional<std::string>();
  if (has_message) {
    // With `"message":5` the role keeps its starting value, and this test alone makes the line
    // invalid.
    valid = valid && message->is_object();
    if (message->is_object()) role = text_field(*message, "role");
    valid = valid && role;
  }
  // The dereferences below rely on this check: an accepted line must have all its outer optionals
  // filled.
  FUZZ_CHECK(got.has_value() == valid, "event validity of " << shown(line));
  if (!got) return;
  // One `*` removes the validity level and leaves the optional text, so an absent field that comes
  // back as an empty string is a mismatch.
  FUZZ_CHECK(got->type == *type && got->id == *id && got->cwd == *cwd && got->title == *title &&
                 got->parent_session == *parent,
             "event texts of " << shown(line));
  FUZZ_CHECK(got->timestamp == any_field(v, "timestamp"), "event time of " << shown(line));
  FUZZ_CHECK(got->message.has_value() == has_message, "event message of " << shown(line));
  if (has_message) {
    FUZZ_CHECK(got->message->role == *role, "message role of " << shown(line));
    FUZZ_CHECK(got->message->timestamp == any_field(*message, "timestamp"), "message time of " << shown(line));
  }
}

// The metadata the oracle reads, or nullopt when the value is invalid.
struct Meta {
  std::optional<std::string> type, id, session_id, cwd;
  // A struct cannot hold itself by value, hence the pointer; null stands for no payload.
  std::shared_ptr<const Meta> payload;
};

// Recurses along the payloads, and a fault at any depth refuses the whole value:
// `{"payload":{"payload":{"cwd":1}}}` gives nullopt, while `{"payload":null}` gives metadata with
// a null payload.
std::optional<Meta> metadata_oracle(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto type = text_field(v, "type"), id = text_field(v, "id"), session = text_field(v, "sessionId"),
             cwd = text_field(v, "cwd");
  if (!type || !id || !session || !cwd) return std::nullopt;
  Meta out{*type, *id, *session, *cwd, nullptr};
  auto payload = v.find("payload");
  if (payload != v.end() && !payload->is_null()) {
    auto nested = metadata_oracle(*payload);  // also nullopt for a payload that is not an object
    if (!nested) return std::nullopt;
    out.payload = std::make_shared<const Meta>(std::move(*nested));
  }
  return out;
}

bool same_meta(const vi::Metadata& got, const Meta& want) {
  if (got.type != want.type || got.id != want.id || got.session_id != want.session_id || got.cwd != want.cwd) {
    return false;
  }
  // The two chains are walked in step; when either ends, they match only if both end at the same
  // depth.
  if (!got.payload || !want.payload) return !got.payload && !want.payload;
  return same_meta(*got.payload, *want.payload);
}

void check_metadata(std::string_view line, const tarvo::Result<Json>& value) {
  const auto got = vi::read_metadata(line);
  const auto want = value ? metadata_oracle(*value) : std::nullopt;
  FUZZ_CHECK(got.has_value() == want.has_value(), "metadata validity of " << shown(line));
  if (got) FUZZ_CHECK(same_meta(*got, *want), "metadata fields of " << shown(line));
}

// Parses the line itself instead of taking the strict value, because a line refused as an event
// can still have a prompt text: `{"id":1,"message":{"content":"hi"}}` must give "hi".
void check_prompt_text(std::string_view line) {
  std::optional<std::string> want;
  auto value = tarvo::json::parse_json(line);
  if (value && value->is_object() && value->contains("message") && (*value)["message"].is_object()) {
    const Json& message = (*value)["message"];
    // The key is tested first because `[]` on a const object requires it to exist.
    if (message.contains("content")) {
      const Json& content = message["content"];
      // An empty string is still a prompt text: the expected value is then "" and not nullopt.
      if (content.is_string()) want = content.get<std::string>();
      if (content.is_array()) {
        // Parts that do not fit are passed over and the first fitting one wins: an image part,
        // then texts "a" and "b", gives "a". A text part whose "text" is a number is skipped too.
        for (const auto& part : content) {
          if (part.is_object() && part.contains("type") && part["type"] == "text" && part.contains("text") &&
              part["text"].is_string()) {
            want = part["text"].get<std::string>();
            break;
          }
        }
      }
    }
  }
  FUZZ_CHECK(vi::first_prompt_text(line) == want, "prompt text of " << shown(line));
}

// True for a title like "CWD : /home/x", whose part before the first colon trims and lowers to
// "cwd" and whose remainder has a slash. "Project: alpha" has no slash or backslash and is an
// ordinary title.
bool folder_note(std::string_view title) {
  const size_t colon = title.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string key = tarvo::text::to_lower(tarvo::text::trim(title.substr(0, colon)));
  return (key == "cwd" || key == "pasta" || key == "projeto" || key == "project") &&
         title.substr(colon + 1).find_first_of("/\\") != std::string_view::npos;
}

void check_title(std::string_view prompt) {
  const auto title = vi::prompt_title(prompt);
  // The title is computed before this test, so invalid UTF-8 still runs through prompt_title; only
  // its result goes unchecked.
  if (!title || !tarvo::text::is_valid_utf8(prompt)) return;
  const std::string& t = *title;
  FUZZ_CHECK(!t.empty(), "empty title");
  FUZZ_CHECK(tarvo::text::char_count(t) <= vi::kPromptTitleMax, "title too long: " << shown(t));
  FUZZ_CHECK(tarvo::text::trim(t) == t, "title not trimmed: " << shown(t));
  FUZZ_CHECK(t.find("  ") == std::string::npos, "title keeps a run of spaces: " << shown(t));
  FUZZ_CHECK(t.find_first_of("\n\r\t") == std::string::npos, "title keeps a line break or tab: " << shown(t));
  // Titles that start with "Brief:" or look like a folder note are left out of the read-again
  // rule. For the others the optionals are compared, so a second reading that yields no title
  // fails as well.
  if (!t.starts_with("Brief:") && !folder_note(t)) {
    const auto again = vi::prompt_title(t);
    FUZZ_CHECK(again == title, "title " << shown(t) << " reads as " << (again ? shown(*again) : "none"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  // The flag is drawn before rest() is taken, so the line or prompt is what remains after it.
  const bool prompt_mode = in.flag();
  const std::string_view rest = in.rest();
  if (prompt_mode) {
    check_title(rest);
    return 0;
  }
  const auto value = tarvo::json::parse_json_strict(rest);
  check_event(rest, value);
  check_metadata(rest, value);
  check_prompt_text(rest);
  return 0;
}
