/*
 * Binds the page's terminal commands to the TerminalRegistry kept in the call's state. Each
 * handler takes the same decoded request, turns missing texts into empty ones and passes the rest
 * to the registry, whose failure becomes the command's own. Output travels the other way, as
 * events through the callback that opening a terminal hands over.
 */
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

Result<OpenedTerminal> terminal_open(Call& call, const TerminalRequest& r) {
  // Captures the app by value and not `call`, because the terminal goes on emitting after this
  // command has returned.
  TerminalEmit emit = [app = call.app()](const Json& event) { app.emit(kTerminalEvent.name, event); };
  auto& terminals = call.state<TerminalRegistry>();
  // An absent size is passed on as absent, so the registry can tell it from a size of 0.
  auto opened = TRY(terminals.open(text_of(r.cwd), r.cols, r.rows, std::move(emit)));
  // Listed only after the reload closed every terminal: the page that
  // asked is gone, and nobody would ever close it.
  if (call.app().page_gone()) {
    (void)terminals.close(opened.id);
    return fail(kTerminalClosed);
  }
  return opened;
}

// Absent data is passed on as an empty write and not refused: that is how the page acknowledges an
// output event.
Status terminal_write(Call& call, const TerminalRequest& r) {
  TRYV(call.state<TerminalRegistry>().write(text_of(r.id), text_of(r.data)));
  return {};
}

Status terminal_resize(Call& call, const TerminalRequest& r) {
  TRYV(call.state<TerminalRegistry>().resize(text_of(r.id), r.cols, r.rows));
  return {};
}

Status terminal_close(Call& call, const TerminalRequest& args) {
  TRYV(call.state<TerminalRegistry>().close(text_of(args.id)));
  return {};
}

// Quick commands run on the window's thread, so a handler that blocked would hold up the window.
// Only terminal_open names a result codec, as the others return a bare Status.
const Command kCommands[] = {
    {.name = "terminal_close",
     .wire = wire<terminal_close, kRequest>,
     .exec = ExecClass::quick,
     .state = StateId::terminals},
    {.name = "terminal_open",
     .wire = wire<terminal_open, kRequest, kOpenedTerminal>,
     .exec = ExecClass::quick,
     .state = StateId::terminals},
    {.name = "terminal_resize",
     .wire = wire<terminal_resize, kRequest>,
     .exec = ExecClass::quick,
     .state = StateId::terminals},
    {.name = "terminal_write",
     .wire = wire<terminal_write, kRequest>,
     .exec = ExecClass::quick,
     .state = StateId::terminals},
};

constexpr EventInfo kEvents[] = {kTerminalEvent.info()};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::terminal
