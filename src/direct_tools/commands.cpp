/*
 * Binds the two direct-tool commands to list_direct_tools and open_direct_tool: the handlers only
 * unpack the decoded arguments and pass on the result, so the checks on id, folder and binary are
 * made there.
 */
#include "direct_tools/commands.h"

#include "direct_tools/tools.h"

namespace tarvo::direct_tools {

namespace {

struct ListArgs {
  std::optional<std::string> binary;
};
constexpr auto kListArgs = arguments<ListArgs>(field("binary", &ListArgs::binary));

// Without `cwd` no folder is checked or set for the terminal; `binary` matters only when `id` is
// "vund".
struct OpenArgs {
  std::string id;
  std::optional<std::string> cwd;
  std::optional<std::string> binary;
};
constexpr auto kOpenArgs = arguments<OpenArgs>(field("id", &OpenArgs::id), field("cwd", &OpenArgs::cwd),
                                               field("binary", &OpenArgs::binary));

Result<std::vector<DirectTool>> handle_list(Call&, const ListArgs& a) { return list_direct_tools(a.binary); }

Status handle_open(Call&, const OpenArgs& a) { return open_direct_tool(a.id, a.cwd, a.binary); }

constexpr auto kDirectTools = list_of(kDirectTool);

const Command kCommands[] = {
    {.name = "list_direct_tools", .wire = wire<handle_list, kListArgs, kDirectTools>, .exec = ExecClass::quick},
    {.name = "open_direct_tool", .wire = wire<handle_open, kOpenArgs>, .exec = ExecClass::quick},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::direct_tools
