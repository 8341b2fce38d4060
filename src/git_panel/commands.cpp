/*
 * Binds the panel's single command to its action function: kRequest describes the arguments,
 * git_action_in does the work and kGitAnswer describes the answer.
 */
#include "git_panel/commands.h"

#include "git_panel/actions.h"

namespace tarvo::git_panel {

namespace {

using R = GitActionRequest;

// The quoted keys are the outer names: "projectPath" fills project_path.
constexpr auto kRequest = record<R>("GitActionRequest", field("projectPath", &R::project_path),
                                    field("action", &R::action), field("paths", &R::paths),
                                    field("message", &R::message), field("branch", &R::branch),
                                    defaulted("create", &R::create), field("ref", &R::ref), field("path", &R::path),
                                    field("limit", &R::limit));

Result<GitAnswer> handle_git_action(Call&, const R& args) { return git_action_in(args); }

const Command kCommands[] = {
    {.name = "git_action",
     .wire = wire<handle_git_action, kRequest, kGitAnswer>,
     .exec = ExecClass::plain},
};

}  // namespace

// The span refers to a static array, so it stays valid after the return.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::git_panel
