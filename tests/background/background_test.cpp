#include "background/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

namespace tarvo::background {
namespace {

TEST(Background, JobErrorPassesUnchanged) {
  auto r = run([]() -> Result<int> { return fail("erro do próprio job"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "erro do próprio job");
  EXPECT_EQ(*run([]() -> Result<int> { return 7; }), 7);
}

TEST(Background, FaultBecomesJoinFailureText) {
  struct Case {
    std::function<Result<int>()> job;
    std::string cause_pattern;
  };
  const Case cases[] = {
      {[]() -> Result<int> { throw std::runtime_error("abc"); }, R"(task \d+ panicked with message "abc")"},
      {[]() -> Result<int> { throw std::runtime_error("a\"b\\c\nd"); },
       R"(task \d+ panicked with message "a\\"b\\\\c\\nd")"},
      {[]() -> Result<int> { throw 42; }, R"(task \d+ panicked)"},
  };
  for (const auto& c : cases) {
    auto r = run(c.job);
    ASSERT_FALSE(r);
    const std::string prefix = "não foi possível concluir a tarefa em segundo plano: ";
    ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
    EXPECT_TRUE(std::regex_match(r.error().substr(prefix.size()), std::regex(c.cause_pattern))) << r.error();
  }
}

TEST(Background, FaultPoisonsOnlyItsFamily) {
  static OperationLock family_a{"family_a"};
  static OperationLock family_b{"family_b"};
  auto faulted = run_serial(family_a, []() -> Result<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(faulted);
  EXPECT_NE(faulted.error().find("panicked with message \"boom\""), std::string::npos);

  std::atomic<bool> ran{false};
  auto later = run_serial(family_a, [&]() -> Result<int> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "o gerenciador local ficou indisponível");
  EXPECT_FALSE(ran) << "a poisoned family must do no work";

  auto other = run_serial(family_b, []() -> Result<int> { return 2; });
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, 2);
}

TEST(Background, OneFamilyNeverOverlapsWhileOthersRunAlongside) {
  static OperationLock family{"family"};
  static OperationLock other_family{"other_family"};
  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  auto job = [&]() -> Result<int> {
    const int now = ++inside;
    int seen = max_inside.load();
    while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --inside;
    return 0;
  };
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> other_ran{false};
  // A long job of another family holds its own lock; ours must not wait for it.
  auto blocker = std::async(std::launch::async, [&] {
    return run_serial(other_family, [&]() -> Result<int> {
      gate.wait();
      return 0;
    });
  });
  std::vector<std::future<Result<int>>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [&] { return run_serial(family, job); }));
  for (auto& c : calls) ASSERT_TRUE(c.get());
  EXPECT_EQ(max_inside.load(), 1);
  auto plain = run([&]() -> Result<int> {
    other_ran = true;
    return 0;
  });
  EXPECT_TRUE(plain && other_ran);
  release.set_value();
  EXPECT_TRUE(blocker.get());
}

}  // namespace
}  // namespace tarvo::background
