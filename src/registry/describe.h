// The declared commands as JSON, for `tarvo-invoke --describe` and the front
// end's check that its client speaks the same names and keys:
//
//   {"commands": [
//     {"name": "create_turn_checkpoint", "exec": "plain", "lock": null, "state": null,
//      "params": [{"key": "request", "kind": "record", "optional": false, "nullable": false,
//                  "record": "CreateCheckpointRequest",
//                  "fields": [{"key": "projectPath", "kind": "string", "optional": false, "nullable": false}, ...]}]},
//     ...]}
//
// Commands sorted by name, parameters and fields in declared order, keys in
// the order shown. `optional`: the key may be missing; `nullable`: null is
// accepted (as absent, or as the value of a `json` kind). A record's fields
// are listed where a `record` or `record[]` kind names it.
#pragma once

#include <vector>

#include "registry/command.h"

namespace tarvo {

Json describe_commands(const std::vector<const Command*>& commands);

}  // namespace tarvo
