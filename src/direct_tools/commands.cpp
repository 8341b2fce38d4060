#include "direct_tools/commands.h"

#include "direct_tools/tools.h"

namespace tarvo::direct_tools {

namespace {

struct ListArgs {
  std::optional<std::string> binary;
};
constexpr auto kListArgs = arguments<ListArgs>(field("binary", &ListArgs::binary));

struct OpenArgs {
  std::string id;
  std::optional<std::string> cwd;
  std::optional<std::string> binary;
};
constexpr auto kOpenArgs = arguments<OpenArgs>(field("id", &OpenArgs::id), field("cwd", &OpenArgs::cwd),
                                               field("binary", &OpenArgs::binary));

Result<Json> handle_list(Call& call) { return list_direct_tools(call.args<ListArgs>().binary); }

Result<Json> handle_open(Call& call) {
  const auto& a = call.args<OpenArgs>();
  TRYV(open_direct_tool(a.id, a.cwd, a.binary));
  return Json(nullptr);
}

const Command kCommands[] = {
    {.name = "list_direct_tools",
     .args = args_of<kListArgs>,
     .exec = ExecClass::quick,
     .handler = handle_list},
    {.name = "open_direct_tool",
     .args = args_of<kOpenArgs>,
     .exec = ExecClass::quick,
     .handler = handle_open},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::direct_tools
