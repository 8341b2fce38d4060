// The built-in functions that the window's grant admits. Facilities the
// system does not have (image, menu, resources, tray) answer
// "plugin <facility> not found".
#include <cmath>

#include "shell/builtins.h"
#include "shell/policy/config.h"
#include "shell/policy/event_target.h"
#include "shell/policy/paths.h"
#include "shell/shell.h"

namespace tarvo::shell {

namespace cfg = policy;

namespace {

Result<Json> app_function(std::string_view function) {
  if (function == "name") return Json(cfg::kProductName);
  if (function == "version") return Json(cfg::kVersion);
  if (function == "identifier") return Json(cfg::kIdentifier);
  // The window layer is part of Tarvo and shares its version.
  if (function == "deskrun_version") return Json(cfg::kVersion);
  // Not installed from a package that the program could name.
  if (function == "bundle_type") return Json(nullptr);
  if (function == "supports_multiple_windows") return Json(true);
  // Listeners for the mobile back button: nothing on a desktop ever fires.
  if (function == "register_listener" || function == "remove_listener") return Json(nullptr);
  return fail("unknown function " + std::string(function));
}

void event_function(Shell& shell, std::string_view function, const Json& args, const Reply& reply) {
  if (function == "listen") return reply.outcome(shell.listen(args));
  if (function == "unlisten") return reply.outcome(shell.unlisten(args));
  if (function == "emit" || function == "emit_to") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      return reply.error("missing required key event");
    }
    auto reaches_main = function == "emit" ? Result<bool>(true) : policy::targets_main(args);
    if (!reaches_main) return reply.error(reaches_main.error());
    if (*reaches_main) {
      shell.emit(args["event"].get<std::string>(), args.contains("payload") ? args["payload"] : Json(nullptr));
    }
    return reply.value(nullptr);
  }
  reply.error("unknown function " + std::string(function));
}

}  // namespace

void Shell::call_builtin(const policy::BuiltinName& name, const Json& args, const policy::Decision& decision,
                         Reply reply) {
  const auto facility = name.facility;
  const auto function = name.function;
  if (facility == "app") return reply.outcome(app_function(function));
  if (facility == "event") return event_function(*this, function, args, reply);
  if (facility == "path") return reply.outcome(policy::path_function(function, args));
  if (facility == "window") return reply.outcome(window_function(*this, function, args));
  if (facility == "webview") return reply.outcome(webview_function(*this, function, args));
  if (facility == "dialog") return dialog_function(*this, function, args, reply);
  if (facility == "opener") return opener_function(*this, function, args, decision, reply);
  reply.error(policy::plugin_not_found_text(facility));
}

}  // namespace tarvo::shell
