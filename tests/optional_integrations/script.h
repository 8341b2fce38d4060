// Drives one `tarvo-invoke --script` process; when a case ends, the input
// ends and the output is read to its end, so the process finishes its work
// before the case's folder goes.
#pragma once

#include <chrono>

#include "testlib/invoke_script.h"

namespace tarvo::optional_integrations {

class Script : public tarvo::testing::InvokeScript {
 public:
  Script() : InvokeScript({.args = {}, .env = {}, .wait = std::chrono::seconds(60)}) {}
  ~Script() { close_and_drain(); }
};

}  // namespace tarvo::optional_integrations
