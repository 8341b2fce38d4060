// The declared commands and events as JSON, for `tarvo-invoke --describe`
// and the front end's check that its client speaks the same names and keys
// both ways:
//
//   {"commands": [
//     {"name": "create_turn_checkpoint", "exec": "plain", "lock": null, "state": null,
//      "params": [{"key": "request", "kind": "record", "optional": false, "nullable": false,
//                  "record": "CreateCheckpointRequest",
//                  "fields": [{"key": "projectPath", "kind": "string", "optional": false, "nullable": false}, ...]}],
//      "answer": {"kind": "record", "nullable": false, "record": "TurnCheckpoint", "fields": [...]}},
//     ...],
//   "events": [{"name": "tarvo-app-update-progress", "payload": {"kind": "record", ...}}, ...]}
//
// Commands and events sorted by name, parameters and fields in declared
// order, keys in the order shown. In parameters, `optional`: the key may be
// missing; `nullable`: null is accepted (as absent, or as the value of a
// `json` kind). In answers and payloads, `optional`: the key may be left out;
// `nullable`: the value may be null. A record's fields are listed where a
// `record` or `record[]` kind names it. A `json` or `json[]` position also
// has `open`, the reason it is not declared. An answer of kind `one_of` also has
// `by`, the request key whose value picks its shape, and `cases`:
// [{"when": "status", "answer": {...}}, ...]; it is nullable when a case is.
// Last, "errors": [{"code": "vund_not_sent", "prefix": "VUND_NOT_SENT: "}, ...],
// in declared order, with `joins` where the text lists items after its prefix.
#pragma once

#include <span>
#include <vector>

#include "registry/command.h"
#include "registry/error_code.h"
#include "registry/event.h"

namespace tarvo {

Json describe_commands(const std::vector<const Command*>& commands, std::span<const EventInfo> events = {},
                       std::span<const ErrorCodeInfo> errors = {});

}  // namespace tarvo
