/*
 * Takes the assistant's final answer out of a stream of JSON events, one per line. parse_summary
 * reads all the lines first, noting failures, the terminal event and the latest candidate message,
 * and judges them only afterwards. The candidate must then be free of error marks and on a public
 * channel, and its text must pass the size and credential checks. Each refusal is a fixed text, so
 * the agent's output never appears in an error.
 */
#include "vund/conversation_history/parse_summary.h"

#include <optional>

#include "support/text.h"

namespace tarvo::vund::conversation_history {

namespace {

bool has_text(const Json& value, const char* key, std::string_view text) {
  if (!value.is_object()) return false;
  auto it = value.find(key);
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

bool is_assistant(const Json& message) { return has_text(message, "role", "assistant"); }

// An absent or null marker counts as public. Another string, such as "analysis", or a value of
// another type does not.
bool public_value(const Json* value) {
  if (!value || value->is_null()) return true;
  return value->is_string() && (*value == "final" || *value == "final_answer");
}

// The pointer refers into `value` and is good only while that value lives unchanged.
const Json* member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A text part counts when it is public and, if its signature is a JSON
// object, that object is public too.
bool counts(const Json& part) {
  if (!has_text(part, "type", "text") || !public_channels(part)) return false;
  const Json* text = member(part, "text");
  if (!text || !text->is_string()) return false;
  const Json* signature = member(part, "textSignature");
  // A signature that does not start with `{` is treated as opaque and accepted. One that does must
  // parse, or the part is dropped.
  if (signature && signature->is_string()) {
    const std::string& raw = signature->get_ref<const std::string&>();
    if (text::trim(raw).starts_with('{')) {  // the first character after leading white space
      auto parsed = json::parse_json(raw);
      if (!parsed || !public_channels(*parsed)) return false;
    }
  }
  return true;
}

std::string public_text(const Json& message) {
  const Json* content = member(message, "content");
  if (!content) return {};
  if (content->is_string()) return content->get<std::string>();
  std::string out;
  if (content->is_array()) {
    for (const auto& part : *content) {
      if (!counts(part)) continue;
      if (!out.empty()) out += '\n';
      // counts has already shown that "text" exists and is a string, which this unchecked access
      // relies on.
      out += part["text"].get_ref<const std::string&>();
    }
  }
  return out;
}

}  // namespace

bool failed_message(const Json& value) {
  const Json* error = member(value, "errorMessage");
  if (error && error->is_string() && !error->get_ref<const std::string&>().empty()) return true;
  const Json* stop = member(value, "stopReason");
  // "length" is included because an answer cut off at a limit is incomplete.
  return stop && stop->is_string() && (*stop == "error" || *stop == "length" || *stop == "aborted");
}

bool public_channels(const Json& value) {
  if (!value.is_object()) return true;
  const Json* metadata = member(value, "metadata");
  const Json* nested = metadata ? member(*metadata, "channel") : nullptr;
  return public_value(member(value, "channel")) && public_value(nested) && public_value(member(value, "phase"));
}

Result<std::string> parse_summary(std::string_view output) {
  bool failure = false;
  bool terminal = false;
  std::optional<Json> candidate;

  size_t start = 0;
  while (start < output.size()) {
    const size_t newline = output.find('\n', start);
    const size_t end = newline == std::string_view::npos ? output.size() : newline;
    std::string_view line = output.substr(start, end - start);
    // For a last line without a newline this lands one past the size, which ends the loop.
    start = end + 1;
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    auto event = json::parse_json(line);
    // One malformed line rejects the whole output, even if a good answer came before it.
    if (!event) return fail(kProtocolInvalid);

    // Once set, `failure` is never cleared, so a later good message does not rescue the run.
    if (has_text(*event, "type", "error")) failure = true;
    if (const Json* message = member(*event, "message"); message && is_assistant(*message)) {
      if (failed_message(*message)) failure = true;
      // Each finished assistant message replaces the one before, so the last one stands.
      if (has_text(*event, "type", "message_end")) candidate = *message;
    }
    const Json* is_terminal = member(*event, "isTerminal");
    if (has_text(*event, "type", "agent_end") && is_terminal && is_terminal->is_boolean() && is_terminal->get<bool>()) {
      terminal = true;
      const Json* messages = member(*event, "messages");
      if (messages && messages->is_array()) {
        // Walks backwards to the last assistant message, which overrides the candidate from
        // message_end. If there is none, the earlier candidate stays.
        for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
          if (is_assistant(*it)) {
            candidate = *it;
            break;
          }
        }
      }
    }
  }

  // Tested before the missing candidate, so a run that failed without an answer is reported as a
  // model failure.
  if (failure) return fail(kModelFailed);
  if (!candidate) return fail(kNotConfirmed);
  // A candidate taken from the terminal event's list has not been through the check in the loop.
  if (failed_message(*candidate)) return fail(kModelFailed);
  if (!public_channels(*candidate) || !terminal) return fail(kNotConfirmed);

  std::string answer = text::trim(public_text(*candidate));
  // The limit counts UTF-8 bytes, not characters, and applies after trimming.
  if (answer.empty() || answer.size() > kMaxAnswer) return fail(kEmptyOrTooLarge);
  if (looks_like_credential(answer)) return fail(kCredentialBlocked);
  return answer;
}

}  // namespace tarvo::vund::conversation_history
