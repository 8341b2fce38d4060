// The environment variable behind each test hook. Only the hook module of a
// build with test hooks and the tests include this table, so a build without
// them holds none of these names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "support/test_hooks.h"

namespace tarvo::test_hooks {

// Ties each hook to the environment variable that feeds it, in a constexpr table read by position
// instead of searched. A hook's numeric value is its row number, so variable_of answers with one
// array access. That holds only while the rows follow the enumeration, which a compile-time check
// enforces: a misplaced, missing or surplus row stops the build. A new hook therefore needs its
// enumerator and its row at the same position.
struct HookName {
  Hook hook;
  std::string_view variable;
};

// One row per hook, in the order of the enumeration.
inline constexpr std::array kHookNames{
    HookName{Hook::quality_second_ms, "TARVO_TEST_QUALITY_SECOND_MS"},
    HookName{Hook::quality_copy_total_bytes, "TARVO_TEST_QUALITY_COPY_TOTAL_BYTES"},
    HookName{Hook::quality_copy_file_bytes, "TARVO_TEST_QUALITY_COPY_FILE_BYTES"},
    HookName{Hook::skill_tree_settle_ms, "TARVO_TEST_SKILL_TREE_SETTLE_MS"},
    HookName{Hook::release_route, "TARVO_TEST_RELEASE_ROUTE"},
    HookName{Hook::release_ca, "TARVO_TEST_RELEASE_CA"},
    HookName{Hook::node_probe_ms, "TARVO_TEST_NODE_PROBE_MS"},
    HookName{Hook::graphify_probe_ms, "TARVO_TEST_GRAPHIFY_PROBE_MS"},
    HookName{Hook::graphify_run_ms, "TARVO_TEST_GRAPHIFY_RUN_MS"},
    HookName{Hook::graphify_fault, "TARVO_TEST_GRAPHIFY_FAULT"},
    HookName{Hook::vovo_limit_ms, "TARVO_TEST_VOVO_LIMIT_MS"},
    HookName{Hook::router_second_ms, "TARVO_TEST_ROUTER_SECOND_MS"},
    HookName{Hook::integration_second_ms, "TARVO_TEST_INTEGRATION_SECOND_MS"},
    HookName{Hook::rtk_setup_ms, "TARVO_TEST_RTK_SETUP_MS"},
    HookName{Hook::integration_fault, "TARVO_TEST_INTEGRATION_FAULT"},
    HookName{Hook::vexil_second_ms, "TARVO_TEST_VEXIL_SECOND_MS"},
    HookName{Hook::vexil_engine_overlay, "TARVO_TEST_VEXIL_ENGINE_OVERLAY"},
    HookName{Hook::browser_poll_ms, "TARVO_TEST_BROWSER_POLL_MS"},
    HookName{Hook::provider_second_ms, "TARVO_TEST_PROVIDER_SECOND_MS"},
    HookName{Hook::provider_login_age_ms, "TARVO_TEST_PROVIDER_LOGIN_AGE_MS"},
    HookName{Hook::vund_startup_timeout_ms, "TARVO_TEST_VUND_STARTUP_TIMEOUT_MS"},
    HookName{Hook::vund_install_fault, "TARVO_TEST_VUND_INSTALL_FAULT"},
    HookName{Hook::lock_wait_ms, "TARVO_TEST_LOCK_WAIT_MS"},
    HookName{Hook::checkpoint_limit_ms, "TARVO_TEST_CHECKPOINT_LIMIT_MS"},
    HookName{Hook::vund_models_limit_ms, "TARVO_TEST_VUND_MODELS_LIMIT_MS"},
    HookName{Hook::terminal_no_thread, "TARVO_TEST_TERMINAL_NO_THREAD"},
    HookName{Hook::close_answer_wait_ms, "TARVO_TEST_CLOSE_ANSWER_WAIT_MS"},
};

// Compares each row's hook with its own index, then the number of rows with Hook::count. The
// second test catches a row left out at the end, where all the rows before it still match.
consteval bool rows_in_enumeration_order() {
  for (size_t i = 0; i < kHookNames.size(); ++i) {
    if (kHookNames[i].hook != static_cast<Hook>(i)) return false;
  }
  return kHookNames.size() == static_cast<size_t>(Hook::count);
}
static_assert(rows_in_enumeration_order(), "one row per hook, in the order of the enumeration");

// Takes a real hook: Hook::count has no row, and its index would lie one past the end. The view
// points at a string literal, which lives as long as the program.
constexpr std::string_view variable_of(Hook hook) { return kHookNames[static_cast<size_t>(hook)].variable; }

}  // namespace tarvo::test_hooks
