// The managed browser's runtime record and its host's replies.
//
// Mode 0, a record's text: an accepted record names the record's own url
// and token, and those two alone, as a fresh record, read the same. Mode 1,
// a reply (two status bytes, then the body): an object from a 2xx reply is
// the reply, unchanged; the "error" text of another reply is the error,
// else the fixed failure; anything else is a bad reply.
#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "managed_browser/runtime.h"
#include "support/json.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace mb = tarvo::managed_browser;
using Kind = mb::CallOutcome::Kind;

void check_record(std::string_view text) {
  const auto record = tarvo::json::parse_json(text);
  if (!record) return;
  const auto target = mb::runtime_target(*record);
  if (!target) return;
  FUZZ_CHECK((*record)["url"] == target->url && (*record)["token"] == target->token, "record " << shown(text));
  const auto again = mb::runtime_target(Json{{"url", target->url}, {"token", target->token}});
  FUZZ_CHECK(again && again->url == target->url && again->token == target->token, "a fresh record of " << shown(text));
}

void check_reply(long status, std::string_view body) {
  const auto outcome = mb::reply_outcome(status, body);
  const auto value = tarvo::json::parse_json(body);
  const std::string seen = std::to_string(status) + " " + shown(body);
  FUZZ_CHECK(outcome.kind != Kind::unreachable, "unreachable on " << seen);
  if (!value) {
    FUZZ_CHECK(outcome.kind == Kind::error && outcome.error == mb::kBadReply, "not JSON: " << seen);
  } else if (status >= 200 && status <= 299) {
    if (value->is_object()) {
      FUZZ_CHECK(outcome.kind == Kind::reply && tarvo::fuzz::identical(outcome.reply, *value), "reply " << seen);
    } else {
      FUZZ_CHECK(outcome.kind == Kind::error && outcome.error == mb::kBadReply, "not an object: " << seen);
    }
  } else {
    const bool told = value->is_object() && value->contains("error") && (*value)["error"].is_string();
    FUZZ_CHECK(outcome.kind == Kind::error &&
                   outcome.error == (told ? (*value)["error"].get<std::string>() : std::string(mb::kActionFailed)),
               "failure " << seen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  if (!in.flag()) {
    check_record(in.rest());
  } else {
    const long high = in.byte();
    const long status = (high << 8 | in.byte()) % 600;
    check_reply(status, in.rest());
  }
  return 0;
}
