#include "direct_tools/commands.h"

#include "direct_tools/tools.h"

namespace tarvo::direct_tools {

namespace {

Result<Json> handle_list(Call& call) { return list_direct_tools(call.opt_text("binary")); }

Result<Json> handle_open(Call& call) {
  TRYV(open_direct_tool(call.text("id"), call.opt_text("cwd"), call.opt_text("binary")));
  return Json(nullptr);
}

const Command kCommands[] = {
    {.name = "list_direct_tools",
     .params = {{"binary", ParamKind::text, true}},
     .exec = ExecClass::quick,
     .handler = handle_list},
    {.name = "open_direct_tool",
     .params = {{"id"}, {"cwd", ParamKind::text, true}, {"binary", ParamKind::text, true}},
     .exec = ExecClass::quick,
     .handler = handle_open},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::direct_tools
