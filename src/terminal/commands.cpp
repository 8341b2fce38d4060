#include "terminal/commands.h"

#include "registry/decode.h"
#include "terminal/registry.h"

namespace tarvo::terminal {

namespace {

// The one argument of all four commands; each reads only its fields.
struct TerminalRequest {
  std::string id;
  std::string cwd;
  std::optional<uint16_t> cols;
  std::optional<uint16_t> rows;
  std::string data;
};

constexpr FieldSpec kRequestFields[] = {
    {"id", FieldKind::text, Presence::optional},
    {"cwd", FieldKind::text, Presence::optional},
    {"cols", FieldKind::u16, Presence::optional},
    {"rows", FieldKind::u16, Presence::optional},
    {"data", FieldKind::text, Presence::optional},
};

std::optional<uint16_t> opt_u16(const Fields& f, std::string_view name) {
  if (auto v = f.opt_u64(name)) return static_cast<uint16_t>(*v);
  return std::nullopt;
}

Result<std::any> decode_request(const Json& value) {
  auto f = TRY(decode_record(value, "TerminalRequest", kRequestFields));
  return std::any(TerminalRequest{f.opt_text("id").value_or(""), f.opt_text("cwd").value_or(""), opt_u16(f, "cols"),
                                  opt_u16(f, "rows"), f.opt_text("data").value_or("")});
}

Result<Json> terminal_open(Call& call) {
  const auto& r = call.record<TerminalRequest>();
  TerminalEmit emit = [app = call.app()](const Json& event) { app.emit(kTerminalEvent, event); };
  return opened_json(TRY(call.state<TerminalRegistry>().open(r.cwd, r.cols, r.rows, std::move(emit))));
}

Result<Json> terminal_write(Call& call) {
  const auto& r = call.record<TerminalRequest>();
  TRYV(call.state<TerminalRegistry>().write(r.id, r.data));
  return Json(nullptr);
}

Result<Json> terminal_resize(Call& call) {
  const auto& r = call.record<TerminalRequest>();
  TRYV(call.state<TerminalRegistry>().resize(r.id, r.cols, r.rows));
  return Json(nullptr);
}

Result<Json> terminal_close(Call& call) {
  TRYV(call.state<TerminalRegistry>().close(call.record<TerminalRequest>().id));
  return Json(nullptr);
}

constexpr Params kRequest = {{"request", ParamKind::record}};

const Command kCommands[] = {
    {.name = "terminal_close",
     .params = kRequest,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .decoder = decode_request,
     .handler = terminal_close},
    {.name = "terminal_open",
     .params = kRequest,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .decoder = decode_request,
     .handler = terminal_open},
    {.name = "terminal_resize",
     .params = kRequest,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .decoder = decode_request,
     .handler = terminal_resize},
    {.name = "terminal_write",
     .params = kRequest,
     .exec = ExecClass::quick,
     .state = StateId::terminals,
     .decoder = decode_request,
     .handler = terminal_write},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::terminal
