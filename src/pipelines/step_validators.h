// The validator lines a program step may carry, checked as the agent checks
// them before it runs the program. The application keeps no such lines (an
// import leaves them out, with a warning), but a program whose lines the
// agent would refuse is not shown as one that runs.
//
//   if (auto why = step_validators_problem(value)) error(label + ".validators" + *why);
#pragma once

#include <optional>
#include <string>

#include "support/json.h"

namespace tarvo::pipelines {

// Why the agent refuses `validators`, as the rest of a message that starts
// with the field's name (" precisa ser uma lista de comandos",
// " inválidos: ..."), or nothing when it takes them.
std::optional<std::string> step_validators_problem(const Json& validators);

}  // namespace tarvo::pipelines
