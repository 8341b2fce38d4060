#include "terminal/commands.h"

#include "terminal/registry.h"

namespace tarvo::terminal {

namespace {

// The one argument of all four commands; each reads only its fields, a
// missing text reading as empty.
struct TerminalRequest {
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::optional<uint16_t> cols;
  std::optional<uint16_t> rows;
  std::optional<std::string> data;
};

constexpr auto kRequest = record<TerminalRequest>(
    "TerminalRequest", field("id", &TerminalRequest::id), field("cwd", &TerminalRequest::cwd),
    field("cols", &TerminalRequest::cols), field("rows", &TerminalRequest::rows), field("data", &TerminalRequest::data));

std::string text_of(const std::optional<std::string>& value) { return value.value_or(""); }

Result<Json> terminal_open(Call& call) {
  const auto& r = call.record<TerminalRequest>();
  TerminalEmit emit = [app = call.app()](const Json& event) { app.emit(kTerminalEvent, event); };
  return opened_json(TRY(call.state<TerminalRegistry>().open(text_of(r.cwd), r.cols, r.rows, std::move(emit))));
}

Result<Json> terminal_write(Call& call) {
  const auto& r = call.record<TerminalRequest>();
  TRYV(call.state<TerminalRegistry>().write(text_of(r.id), text_of(r.data)));
  return Json(nullptr);
}

Result<Json> terminal_resize(Call& call) {
  const auto& r = call.record<TerminalRequest>();
  TRYV(call.state<TerminalRegistry>().resize(text_of(r.id), r.cols, r.rows));
  return Json(nullptr);
}

Result<Json> terminal_close(Call& call) {
  TRYV(call.state<TerminalRegistry>().close(text_of(call.record<TerminalRequest>().id)));
  return Json(nullptr);
}

const Command kCommands[] = {
    {.name = "terminal_close",
     .args = request_of<kRequest>,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .handler = terminal_close},
    {.name = "terminal_open",
     .args = request_of<kRequest>,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .handler = terminal_open},
    {.name = "terminal_resize",
     .args = request_of<kRequest>,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .handler = terminal_resize},
    {.name = "terminal_write",
     .args = request_of<kRequest>,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .handler = terminal_write},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::terminal
