// A call runs on one thread: the task that a dispatch starts runs the
// handler and a staged handler's blocking part, with its declaration's class,
// lock and join-failure prefix. A full task pool answers at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

// Has static lifetime because the command table keeps a pointer to it. It is shared by the tests
// of this process, so the poison the fault test leaves on it outlasts that test's registry.
background::OperationLock kSkillLock{"SKILL_OPERATIONS"};

// Thread ids are turned into text so that they can travel in a JSON answer and be compared there.
std::string thread_text() {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

Result<Json> faulting_job(Call& call) {
  // The exception comes from inside the job and not the handler, so the tests see how a fault in
  // the blocking part is answered.
  return call.executor().run([]() -> Result<Json> { throw std::runtime_error("boom"); });
}

// The handler's thread, then the job's, and whether the job held the lock.
Result<Json> where_it_runs(Call& call) {
  const std::string handler = thread_text();
  // The handler's id is taken before run() and captured by value; the job then reads its own id,
  // and equal texts mean one thread did both.
  return call.executor().run([handler]() -> Result<Json> {
    const bool held = !kSkillLock.mutex().try_lock();
    // A try_lock that succeeded has taken the lock, which must be given back or the next serial
    // command would wait for it.
    if (!held) kSkillLock.mutex().unlock();
    return Json{{"handler", handler}, {"job", thread_text()}, {"locked", held}};
  });
}

// import_skills and list_vund_skills share one lock on purpose: the first faults under it and the
// second shows what that leaves behind. Only install_vund declares its own join-failure prefix.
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
  // Each test gets a new registry over the same static table, so a registry carries nothing over,
  // but the locks do.
  Registry registry_ = testing::registry_of(kStaged);
  AppHandle app_{std::make_shared<AppContext>()};
};

TEST_F(ExecutorTest, StagedWorkRunsUnderTheDeclaredLockOnTheHandlersThread) {
  auto answer = registry_.invoke("list_vund_skills", Json::object(), app_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE((*answer)["locked"].get<bool>());
  EXPECT_EQ((*answer)["handler"], (*answer)["job"]);
  // The plain command declares no lock, so this call checks the thread alone: staged work stays on
  // the handler's thread there as well.
  auto plain = registry_.invoke("get_memory_explorer_status", Json::object(), app_);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ((*plain)["handler"], (*plain)["job"]);
}

// Kept apart from kSkillLock, so the fault provoked there cannot poison the pooled commands.
background::OperationLock kCheckpointLock{"CHECKPOINT_OPERATIONS"};

// The handler's thread, and whether it held the checkpoint lock.
Result<Json> handler_thread(Call&) {
  const bool held = !kCheckpointLock.mutex().try_lock();
  if (!held) kCheckpointLock.mutex().unlock();
  return Json{{"handler", thread_text()}, {"locked", held}};
}

// Waits at the gate in `gate_open` before answering.
std::shared_future<void> gate_open;
Result<Json> wait_at_gate(Call&) {
  // The wait is bounded, so a test that stops before opening the gate does not block its task
  // forever. gate_open must hold a future before this runs, since waiting on an empty one is
  // undefined.
  gate_open.wait_for(std::chrono::seconds(20));
  return Json("through");
}

// These commands are not staged: the handler itself does the work, so a declared lock has to be
// held around the handler.
const Command kPooled[] = {
    {.name = "create_turn_checkpoint", .wire = {.run = handler_thread}, .exec = ExecClass::plain},
    {.name = "list_turn_checkpoints",
     .wire = {.run = handler_thread},
     .exec = ExecClass::serial,
     .lock = &kCheckpointLock},
    {.name = "get_git_context",
     .wire = {.run = handler_thread},
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível ler o git: "},
    {.name = "get_permission_policy", .wire = {.run = wait_at_gate}, .exec = ExecClass::plain},
};

// What one dispatch answered, and the thread that answered it (the task's).
struct Delivered {
  std::promise<std::pair<Answer, std::string>> promise;
  // Must be declared after promise, because members are initialised in order of declaration and
  // this one takes its future from it.
  std::future<std::pair<Answer, std::string>> future = promise.get_future();
  Responder responder() {
    // Captures this, so the Delivered has to outlive the answer. It takes one answer only: a
    // second set_value would throw.
    return [this](Answer a) { promise.set_value({std::move(a), thread_text()}); };
  }
};

TEST(PooledCall, TheTaskRunsTheHandlerOnItsOwnThread) {
  Registry registry = testing::registry_of(kPooled);
  AppHandle app{std::make_shared<AppContext>()};
  for (const char* name : {"create_turn_checkpoint", "list_turn_checkpoints", "get_git_context"}) {
    Delivered delivered;
    ASSERT_TRUE(registry.dispatch(name, Body{Json::object()}, app, delivered.responder()));
    ASSERT_EQ(delivered.future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
    auto [answer, task] = delivered.future.get();
    ASSERT_TRUE(answer.ok) << name << ": " << answer.payload;
    const Json seen = Json::parse(answer.payload);
    EXPECT_EQ(seen["handler"], task) << name << " ran its handler on a second thread";
    // Only list_turn_checkpoints declares the lock. The other two must see it free, which shows
    // that it is not taken for commands that did not ask for it.
    EXPECT_EQ(seen["locked"], std::string_view(name) == "list_turn_checkpoints") << name;
  }
}

TEST(PooledCall, AFullTaskPoolAnswersAtOnceAndRecovers) {
  Registry registry = testing::registry_of(kPooled);
  // With room for a single task, one call waiting at the gate is enough to fill the pool.
  background::Pool tasks(1);
  registry.set_task_pool(tasks);
  AppHandle app{std::make_shared<AppContext>()};
  std::promise<void> opening;
  // Set before the first dispatch, because the handler reads it as soon as its task starts.
  gate_open = opening.get_future().share();

  Delivered held;
  ASSERT_TRUE(registry.dispatch("get_permission_policy", Body{Json::object()}, app, held.responder()));
  Delivered refused;
  // dispatch is still true for the refused call: the refusal reaches the caller through the
  // responder, like any other answer.
  ASSERT_TRUE(registry.dispatch("create_turn_checkpoint", Body{Json::object()}, app, refused.responder()));
  // Answered before dispatch returned, on the caller's thread.
  ASSERT_EQ(refused.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto [answer, thread] = refused.future.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, background::kPoolFull);
  EXPECT_EQ(thread, thread_text());

  opening.set_value();
  ASSERT_EQ(held.future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The payload is JSON text, so the string arrives with its quotes.
  EXPECT_EQ(held.future.get().first.payload, "\"through\"");
  // Once the held call is over, calls run again.
  EXPECT_TRUE(testing::eventually([&] {
    // The answer can arrive slightly before the task has left the pool, so a first try may still
    // be refused and is repeated.
    auto again = testing::dispatch_and_wait(registry, "create_turn_checkpoint", Json::object(), app);
    return again && again->ok;
  }));
}

TEST_F(ExecutorTest, AFaultAnswersTheDeclaredPrefixAndPoisonsTheDeclaredLock) {
  auto own = registry_.invoke("install_vund", Json::object(), app_);
  ASSERT_FALSE(own);
  // The text between the prefix and the panic message is not fixed here, so only the two ends are
  // compared.
  EXPECT_TRUE(own.error().starts_with("não foi possível iniciar a instalação do Vund: task ")) << own.error();
  EXPECT_TRUE(own.error().ends_with(" panicked with message \"boom\"")) << own.error();

  auto serial = registry_.invoke("import_skills", Json::object(), app_);
  ASSERT_FALSE(serial);
  // import_skills declares no prefix of its own, so the general one is used.
  EXPECT_TRUE(serial.error().starts_with(background::kJoinFailurePrefix)) << serial.error();
  // Depends on the import_skills call above: where_it_runs does not fault itself, so the error can
  // only come from the lock both share.
  EXPECT_EQ(registry_.invoke("list_vund_skills", Json::object(), app_).error(), background::kPoisonedOperationLock);
}

}  // namespace
}  // namespace tarvo
