#include "vund_installer/commands.h"

#include "vund_installer/install.h"

namespace tarvo::vund_installer {

namespace {

Result<vund::VundProbe> install_vund_command(Call& call) {
  return install_vund(call.app(), product_config(), call.executor());
}

const Command kCommands[] = {
    // The installation runs through the executor (a blocking task with its
    // own join-failure text); the probe of the result follows on the
    // command's task.
    {.name = "install_vund",
     .wire = wire<install_vund_command, vund::kVundProbe>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = kJoinFailurePrefix,
     .staged = true},
};

constexpr EventInfo kEvents[] = {kProgressEvent.info()};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::vund_installer
