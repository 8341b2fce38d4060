// Compiled, never linked, by the Wire.* checks in this folder's
// CMakeLists.txt: a handler whose parameter is not what its declared
// arguments decode to, or whose result is not its declared answer's type,
// an answer or key of any JSON value that does not say why it stays open,
// and a one_of answer picked by a key the arguments do not hold must not
// compile; the matching declarations must.
#include <cstdint>
#include <string>
#include <variant>

#include "registry/command.h"

namespace tarvo {

struct Wanted {
  std::string id;
};
struct Other {
  std::string id;
};
struct Reply {
  uint64_t count = 0;
};
constexpr auto kWanted = arguments<Wanted>(field("id", &Wanted::id));
constexpr auto kReply = record<Reply>("Reply", field("count", &Reply::count));

#if defined(WIRE_WRONG_ARGUMENTS)
Result<Reply> handle(Call&, const Other&) { return Reply{}; }
#elif defined(WIRE_WRONG_ANSWER)
Result<uint64_t> handle(Call&, const Wanted&) { return 0; }
#else
Result<Reply> handle(Call&, const Wanted&) { return Reply{}; }
#endif

constexpr Wire kWire = wire<handle, kWanted, kReply>;

struct Document {
  Json body;
};
#if defined(WIRE_UNDECLARED_JSON_KEY)
constexpr auto kDocument = record<Document>("Document", field("body", &Document::body));
#else
constexpr auto kDocument = record<Document>("Document", open_field("body", &Document::body, "passed through"));
#endif

#if defined(WIRE_UNDECLARED_JSON_ANSWER)
Result<Json> pass(Call&, const Wanted&) { return Json(); }
constexpr Wire kPassWire = wire<pass, kWanted>;
#else
constexpr auto kPassed = open_value<Json>("passed through");
Result<Json> pass(Call&, const Wanted&) { return Json(); }
constexpr Wire kPassWire = wire<pass, kWanted, kPassed>;
#endif

using Picked = std::variant<std::monostate, Reply>;
#if defined(WIRE_ONE_OF_UNKNOWN_KEY)
constexpr auto kPicked = one_of<Picked>("mode", when("count", kReply), when("clear", plain<void>));
#else
constexpr auto kPicked = one_of<Picked>("id", when("count", kReply), when("clear", plain<void>));
#endif
Result<Picked> pick(Call&, const Wanted&) { return std::monostate{}; }
constexpr Wire kPickWire = wire<pick, kWanted, kPicked>;

}  // namespace tarvo
