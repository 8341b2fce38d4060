/*
 * Works out whether an emitted event is meant for the main window, accepting a target given as a
 * plain label or as an object with kind and label.
 */
#include "shell/policy/event_target.h"

#include <optional>
#include <string>

#include "shell/policy/config.h"

namespace tarvo::shell::policy {

namespace {

// The target's key as text, `absent` when it is missing; nothing when it
// holds anything else.
std::optional<std::string> text_key(const Json& target, const char* key, const char* absent) {
  if (!target.contains(key)) return absent;
  if (!target[key].is_string()) return std::nullopt;
  return target[key].get<std::string>();
}

}  // namespace

Result<bool> targets_main(const Json& args) {
  if (!args.is_object() || !args.contains("target")) return true;
  const auto& target = args["target"];
  if (target.is_string()) return target.get<std::string>() == kMainWindow.label;
  if (!target.is_object()) return false;
  // A missing kind counts as "Any" and so reaches the window; a kind that is not text is an error.
  auto kind = text_key(target, "kind", "Any");
  if (!kind) return fail("invalid type for key target");
  if (*kind == "Any") return true;
  if (*kind == "AnyLabel" || *kind == "Window" || *kind == "Webview" || *kind == "WebviewWindow") {
    // A missing label becomes empty text, which differs from "main", so the result is false and
    // not an error.
    auto label = text_key(target, "label", "");
    if (!label) return fail("invalid type for key target");
    return *label == kMainWindow.label;
  }
  return false;
}

}  // namespace tarvo::shell::policy
