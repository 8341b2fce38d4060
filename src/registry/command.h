// Command declarations, handlers and the decoded call a handler reads.
//
// Each module declares its commands once, beside their handlers (their class,
// lock and state too: only the --describe snapshot pins them), as a span that
// lib/commands.cpp gathers; the registry checks them by registry/manifest.h.
// What a command takes and what it answers are declared with
// registry/record.h, each key bound to the member it fills or writes, and
// tied to the handler by wire<>, so a key is written once and a handler that
// takes or answers another type does not compile:
//
//   struct FileArgs { std::string root; std::optional<std::string> relative_path; };
//   constexpr auto kFileArgs = arguments<FileArgs>(
//       field("root", &FileArgs::root), field("relativePath", &FileArgs::relative_path));
//   constexpr auto kListRequest = record<ListRequest>("ListCheckpointsRequest", ...);
//   constexpr auto kCheckpoint = record<Checkpoint>("TurnCheckpoint", field("id", &Checkpoint::id), ...);
//   constexpr auto kCheckpoints = list_of(kCheckpoint);
//
//   Result<Listing> handle_files(Call& call, const FileArgs& args);                      // call's own keys
//   Result<std::vector<Checkpoint>> handle_list(Call& call, const ListRequest& request);  // one `request`
//   Status handle_close(Call& call, const FileArgs& args);                               // answers null
//
//   const Command kCommands[] = {
//       {.name = "list_project_files", .wire = wire<handle_files, kFileArgs, kListing>,
//        .exec = ExecClass::own_task, .join_failure_prefix = "..."},
//       {.name = "list_turn_checkpoints", .wire = wire<handle_list, kListRequest, kCheckpoints>,
//        .exec = ExecClass::serial, .lock = &CHECKPOINT_OPERATIONS},
//   };
//   std::span<const Command> commands() { return kCommands; }
//
// wire<handler, args, answer>: `args` is an arguments<A>(...) declaration
// (the call's keys) or a record (the one parameter `request`), left out for
// a handler `f(Call&)`; `answer` is a record, list_of, maybe, plain<T>,
// written_as or one_of (registry/answer.h), left out when the handler's
// Result<T> is a built-in kind (a text, a number, a boolean, Json) or Status
// (null).
//
// The registry decodes the parameters in declared order, then runs the
// handler in the declared execution class: on the delivering thread
// (`quick`), or on the call's one task thread: plainly (`async`), as one
// job (`plain`), under the named operation lock (`serial`), under the
// catalog lock (`catalog`) or with its own join-failure text (`own_task`).
// A `staged` handler hands only its blocking part to call.executor(), which
// applies the same class, lock and prefix on the same thread (a first step
// that must not wait for the lock, or a clean-up after the job).
//
// Declaring a family's answers and events:
//   1. For each answer record, a struct and its record<T>("Name", ...)
//      beside the code that fills it (in the module's header when tests or
//      other modules use it); the record's name is the one the page's type
//      uses. Never a Json built by hand: the module fills the struct and the
//      declaration writes it (files the module writes in the same shape use
//      the same declaration).
//   2. Handlers take `(Call&, const Args&)` and return Result<Struct>; the
//      table gets `.wire = wire<handler, kArgs, kAnswer>`. An answer too
//      large to build as a tree is written_as(kDecl); one whose shape a
//      request key picks is one_of<Variant>("key", when("value", kDecl), ...).
//   3. Events: `event<kPayload>("name")`, `kEvent.emit(app, v)`, listed in
//      the module's `events()` and in lib/commands.cpp.
//   4. Refresh the page's copy (registry/manifest.h, step 5) and run the
//      front end's commands.test.ts: it lists every key, kind and null that
//      the page's types (client/*_types.ts) read otherwise. A one_of answer
//      takes a third type in its client entry, the answers by the key's value.
// Pitfalls met so far:
//   - An empty std::optional member is written as null; a key left out when
//     empty is declared with `omissible`.
//   - A double writes 1.0 where an integer writes 1, and a signed and an
//     unsigned integer are different kinds to the page check: choose the
//     member's C++ type for what the page reads.
//   - A key computed while answering (a count, a name of an enum) becomes a
//     member filled by the module, or a field with a writer
//     (`field("mode", &R::mode, read_mode, mode_name)`).
//   - A record decoded and encoded alike needs a writer for each field that
//     has its own reader.
//   - An answer a module builds as a free-form document, or passes through
//     from a child process, stays Json, declared open with its reason
//     (open_value<Json>("why"), open_field("key", &R::m, "why")): an
//     undeclared Json answer or key does not compile, and --describe shows
//     the reason. One that another program writes in a declared shape is
//     written_as(kDecl, "why it may hold more") or described_as(kDecl).
//   - Tests that named an event by its text constant use `kEvent.name`; the
//     window's own emitters (shell/) write `kEvent.encode(v)` to Shell::emit.
//   - Aggregates filled with designated initializers must name every member
//     that has no default (-Wmissing-field-initializers).
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "background/executor.h"
#include "registry/answer.h"
#include "registry/app.h"
#include "registry/decode.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo {

enum class ExecClass : uint8_t { quick, async, plain, serial, catalog, own_task };

class Call;

using Handler = Result<Json> (*)(Call& call);
// Decodes a call's JSON argument object into the handler's value; fails
// with "invalid args `key` for command `name`: detail".
using ArgsDecoder = Result<std::any> (*)(const Json& body, bool raw_bytes, std::string_view command);

// A command's parameters as the registry and --describe see them.
struct ArgsSpec {
  std::span<const FieldInfo> params{};
  ArgsDecoder decode = nullptr;  // null: no parameters, any body is accepted
};

template <const auto& A>
Result<std::any> decode_arguments(const Json& body, bool raw_bytes, std::string_view command) {
  auto decoded = A.decode(body, raw_bytes, command);
  if (!decoded) return fail(std::move(decoded).error());
  return std::any(std::move(*decoded));
}

// The parameters declared by `arguments<A>(...)`, decoded to an A.
template <const auto& A>
inline constexpr ArgsSpec args_of{A.fields(), &decode_arguments<A>};

template <const auto& R>
inline constexpr FieldInfo kRequestParam[] = {{"request", FieldKind::record, Presence::required, R.info()}};

template <const auto& R>
Result<std::any> decode_request(const Json& body, bool raw_bytes, std::string_view command) {
  std::any out;
  TRYV(decode_params(kRequestParam<R>, body, raw_bytes, command, [&](size_t, const Json& value) -> Status {
    out = TRY(R.decode(value));
    return {};
  }));
  return out;
}

// One required parameter `request` holding the record R, decoded to its
// value type.
template <const auto& R>
inline constexpr ArgsSpec request_of{kRequestParam<R>, &decode_request<R>};

// What a command takes, what it answers and who handles it, tied at compile
// time: made by wire<handler, ...> below.
struct Wire {
  ArgsSpec args{};
  const FieldInfo* answer = nullptr;
  Handler run = nullptr;
};

struct Command {
  std::string_view name;
  Wire wire{};  // wire<handler, kArgs, kAnswer>
  ExecClass exec = ExecClass::plain;
  background::OperationLock* lock = nullptr;  // `serial`: the family's lock
  std::optional<StateId> state{};             // the shared state object lent to the call
  // `own_task`: the text put before the runtime's description of a failed
  // task (empty: the description alone).
  std::string_view join_failure_prefix{};
  bool staged = false;  // the handler runs its blocking part through call.executor()

  const ArgsSpec& args_spec() const { return wire.args; }
  Handler run() const { return wire.run; }
  const FieldInfo* answer() const { return wire.answer; }
};

// The executor a command's declaration asks for (`plain`, `serial` or
// `own_task`; the others never run through it).
background::Executor executor_of(const Command& command);

// One decoded call: the application handle, the command and its decoded
// arguments. The registry has already checked each argument's kind and
// presence; reading them as another type is a programming error.
class Call {
 public:
  Call(AppHandle app, const Command& command, std::any args = {})
      : app_(std::move(app)), command_(&command), args_(std::move(args)) {}

  const AppHandle& app() const { return app_; }
  const Command& command() const { return *command_; }
  std::string_view name() const { return command_->name; }

  template <class T>
  T& state() const {
    return *app_.state<T>();
  }
  template <class T>
  std::shared_ptr<T> state_ptr() const {
    return app_.state<T>();
  }

  // The decoded arguments, as wire<> hands them to the handler: the type is
  // the declaration's by construction (a Wire built by hand, as tests do,
  // must name the type its ArgsSpec decodes).
  template <class T>
  const T& args() const {
    return std::any_cast<const T&>(args_);
  }

  // Runs blocking work in the command's declared class, lock and prefix.
  background::Executor executor() const { return executor_of(*command_); }

 private:
  AppHandle app_;
  const Command* command_;
  std::any args_;
};

namespace wire_detail {

template <class F>
struct handler_of {
  static constexpr bool valid = false;
};
template <class T>
struct handler_of<Result<T> (*)(Call&)> {
  static constexpr bool valid = true;
  static constexpr bool takes_args = false;
  using answer = T;
};
template <class T, class A>
struct handler_of<Result<T> (*)(Call&, const A&)> {
  static constexpr bool valid = true;
  static constexpr bool takes_args = true;
  using args = A;
  using answer = T;
};

template <const auto& D>
using value_of = declared_value<D>;

template <const auto& D>
inline constexpr FieldInfo kValueInfo = D.value_info();

// What --describe prints of an answer.
template <const auto& D>
constexpr const FieldInfo* answer_info() {
  return &kValueInfo<D>;
}

template <class D>
struct is_record : std::false_type {};
template <class R, class... Fs>
struct is_record<Record<R, Fs...>> : std::true_type {};

// A record stands for the one parameter `request`; arguments<A>(...) for
// the call's own keys.
template <const auto& A>
constexpr ArgsSpec spec_of() {
  if constexpr (is_record<std::remove_cvref_t<decltype(A)>>::value) {
    return request_of<A>;
  } else {
    return args_of<A>;
  }
}

template <const auto& Answer, class Outcome>
Result<Json> answer_of(Outcome&& outcome) {
  if (!outcome) return fail(std::move(outcome).error());
  if constexpr (std::is_void_v<value_of<Answer>>) {
    return Answer.encode();
  } else {
    return Answer.encode(std::move(*outcome));
  }
}

// A one_of answer must be the case the request names: a handler that
// answers another shape is a fault the page would misread, so it is
// answered as an error.
template <const auto& Args, const auto& Answer, class Outcome>
Result<Json> picked_answer_of(std::string_view command, const value_of<Args>& args, Outcome&& outcome) {
  if (!outcome) return fail(std::move(outcome).error());
  const auto picked = Args.text_at(args, Answer.by());
  const auto index = picked ? Answer.case_of(*picked) : std::nullopt;
  if (!index || !Answer.answers(*index, *outcome)) {
    return fail("the answer of `" + std::string(command) + "` is not the shape its `" + std::string(Answer.by()) +
                "` \"" + std::string(picked.value_or("")) + "\" declares");
  }
  return Answer.encode(std::move(*outcome));
}

template <auto F, const auto& Answer>
Result<Json> run_bare(Call& call) {
  return answer_of<Answer>(F(call));
}

template <auto F, const auto& Args, const auto& Answer>
Result<Json> run_with(Call& call) {
  const auto& args = call.args<value_of<Args>>();
  if constexpr (is_one_of<std::remove_cvref_t<decltype(Answer)>>::value) {
    return picked_answer_of<Args, Answer>(call.name(), args, F(call, args));
  } else {
    return answer_of<Answer>(F(call, args));
  }
}

template <auto F>
using traits = handler_of<decltype(F)>;

template <auto F, const auto& Answer>
constexpr Wire bare() {
  static_assert(std::is_same_v<typename traits<F>::answer, value_of<Answer>>,
                "the handler's result is not the declared answer's type");
  static_assert(!is_one_of<std::remove_cvref_t<decltype(Answer)>>::value,
                "a one_of answer is picked by a request key: the handler must take arguments");
  return {ArgsSpec{}, answer_info<Answer>(), &run_bare<F, Answer>};
}

template <auto F, const auto& Args, const auto& Answer>
constexpr Wire with() {
  static_assert(std::is_same_v<typename traits<F>::args, value_of<Args>>,
                "the handler takes another type than the declared arguments decode");
  static_assert(std::is_same_v<typename traits<F>::answer, value_of<Answer>>,
                "the handler's result is not the declared answer's type");
  if constexpr (is_one_of<std::remove_cvref_t<decltype(Answer)>>::value) {
    static_assert(Args.has_text(Answer.by()), "a one_of answer's key must be a text among the arguments");
  }
  return {spec_of<Args>(), answer_info<Answer>(), &run_with<F, Args, Answer>};
}

template <auto F, bool TakesArgs, const auto&... D>
struct Wired {
  static_assert(TakesArgs, "a handler that takes arguments needs their declaration: wire<handler, kArgs>");
  static_assert(!TakesArgs, "wire<handler, kArgs, kAnswer> takes at most two declarations");
};
template <auto F>
struct Wired<F, false> {
  static constexpr Wire value = bare<F, plain<typename traits<F>::answer>>();
};
template <auto F, const auto& Answer>
struct Wired<F, false, Answer> {
  static constexpr Wire value = bare<F, Answer>();
};
template <auto F, const auto& Args>
struct Wired<F, true, Args> {
  static constexpr Wire value = with<F, Args, plain<typename traits<F>::answer>>();
};
template <auto F, const auto& Args, const auto& Answer>
struct Wired<F, true, Args, Answer> {
  static constexpr Wire value = with<F, Args, Answer>();
};

template <auto F>
constexpr bool valid_handler() {
  static_assert(traits<F>::valid,
                "a handler is `Result<T> f(Call&)` or `Result<T> f(Call&, const A&)`, A the declared arguments' type");
  return true;
}

}  // namespace wire_detail

// A handler bound to its argument declaration and its answer: the handler's
// parameter must be the type the arguments decode to, and its result the
// answer's type, or this does not compile. Without an answer declaration
// the answer is plain<T> for the handler's Result<T> (void answers null).
template <auto F, const auto&... D>
  requires(wire_detail::valid_handler<F>())
inline constexpr Wire wire = wire_detail::Wired<F, wire_detail::traits<F>::takes_args, D...>::value;

}  // namespace tarvo
