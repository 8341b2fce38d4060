// Compiled, never linked, by the Wire.* checks in this folder's
// CMakeLists.txt: a handler whose parameter is not what its declared
// arguments decode to, or whose result is not its declared answer's type,
// must not compile; the matching declarations must.
#include <cstdint>
#include <string>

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

}  // namespace tarvo
