/*
 * Turns a generator's output into events. progress_event filters standard output lines and stamps
 * them with the request id, ErrorTail collects standard error, and final_event can use the tail's
 * newest line as its error text. ErrorTail has no lock of its own, so callers sharing one must
 * serialize access.
 */
#include "vexil/progress.h"

#include "support/text.h"

namespace tarvo::vexil {

std::optional<Json> progress_event(std::string_view line, std::string_view request_id) {
  const std::string trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.size() > kProgressLineLimit) return std::nullopt;
  auto parsed = json::parse_json(trimmed);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto type = parsed->find("type");
  if (type == parsed->end() || !type->is_string()) return std::nullopt;
  (*parsed)["requestId"] = request_id;
  return json::sorted(*parsed);
}

void ErrorTail::add(std::string_view line) {
  const std::string trimmed = text::trim(line);
  // Skipping blank lines keeps newest() on a line with text.
  if (trimmed.empty()) return;
  // The oldest line goes before the new one enters: a 21st line pushes out the first.
  if (lines_.size() == kErrorTailLines) lines_.pop_front();
  lines_.push_back(text::take_chars(trimmed, kErrorTailChars));
}

std::optional<std::string> ErrorTail::newest() const {
  if (lines_.empty()) return std::nullopt;
  return lines_.back();
}

Json final_event(std::string_view request_id, Ending ending, bool english, const std::optional<std::string>& newest_error,
                 std::optional<int> exit_code) {
  const bool cancelled = ending == Ending::cancelled;
  std::string error;
  // Cancel and deadline outrank the error tail, so lines written while the script was being
  // stopped cannot hide the reason.
  if (cancelled) {
    error = english ? "Orvix generation cancelled." : "Geração do Orvix cancelada.";
  } else if (ending == Ending::timed_out) {
    error = english ? "Orvix generation ran past its 60-minute limit and was stopped."
                    : "A geração do Orvix excedeu o limite de 60 minutos e foi interrompida.";
  } else if (newest_error) {
    error = *newest_error;
  } else {
    const std::string code = exit_code ? std::to_string(*exit_code) : "?";
    error = english ? "The Orvix generator stopped without finishing (code " + code + ")."
                    : "O gerador do Orvix parou sem concluir (código " + code + ").";
  }
  Json out = Json::object();
  out["requestId"] = request_id;
  out["type"] = "done";
  // Exit code 0 is a failure here too, since the script ended without its own "done".
  out["ok"] = false;
  out["cancelled"] = cancelled;
  out["error"] = error;
  return out;
}

}  // namespace tarvo::vexil
