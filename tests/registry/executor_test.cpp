// A staged handler's blocking part runs with its declaration's class, lock
// and join-failure prefix.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

background::OperationLock kSkillLock{"SKILL_OPERATIONS"};

std::string thread_text() {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

Result<Json> faulting_job(Call& call) {
  return call.executor().run([]() -> Result<Json> { throw std::runtime_error("boom"); });
}

// The handler's thread, then the job's, and whether the job held the lock.
Result<Json> where_it_runs(Call& call) {
  const std::string handler = thread_text();
  return call.executor().run([handler]() -> Result<Json> {
    const bool held = !kSkillLock.mutex().try_lock();
    if (!held) kSkillLock.mutex().unlock();
    return Json{{"handler", handler}, {"job", thread_text()}, {"locked", held}};
  });
}

const Command kStaged[] = {
    {.name = "import_skills",
     .wire = {.run = faulting_job},
     .exec = ExecClass::serial,
     .lock = &kSkillLock,
     .staged = true},
    {.name = "list_vund_skills",
     .wire = {.run = where_it_runs},
     .exec = ExecClass::serial,
     .lock = &kSkillLock,
     .staged = true},
    {.name = "install_vund",
     .wire = {.run = faulting_job},
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível iniciar a instalação do Vund: ",
     .staged = true},
    {.name = "get_memory_explorer_status", .wire = {.run = where_it_runs}, .exec = ExecClass::plain, .staged = true},
};

class ExecutorTest : public ::testing::Test {
 protected:
  Registry registry_ = testing::registry_of(kStaged);
  AppHandle app_{std::make_shared<AppContext>()};
};

TEST_F(ExecutorTest, StagedWorkRunsUnderTheDeclaredLockOnThePool) {
  auto answer = registry_.invoke("list_vund_skills", Json::object(), app_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE((*answer)["locked"].get<bool>());
  EXPECT_NE((*answer)["handler"], (*answer)["job"]);
  auto plain = registry_.invoke("get_memory_explorer_status", Json::object(), app_);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_NE((*plain)["handler"], (*plain)["job"]);
}

TEST_F(ExecutorTest, AFaultAnswersTheDeclaredPrefixAndPoisonsTheDeclaredLock) {
  auto own = registry_.invoke("install_vund", Json::object(), app_);
  ASSERT_FALSE(own);
  EXPECT_TRUE(own.error().starts_with("não foi possível iniciar a instalação do Vund: task ")) << own.error();
  EXPECT_TRUE(own.error().ends_with(" panicked with message \"boom\"")) << own.error();

  auto serial = registry_.invoke("import_skills", Json::object(), app_);
  ASSERT_FALSE(serial);
  EXPECT_TRUE(serial.error().starts_with(background::kJoinFailurePrefix)) << serial.error();
  EXPECT_EQ(registry_.invoke("list_vund_skills", Json::object(), app_).error(), background::kPoisonedOperationLock);
}

}  // namespace
}  // namespace tarvo
