// The open script's report: only a loopback address passes, its port reads
// the same when written back, and an accepted report written as the answer
// is accepted again unchanged.
#include "fuzz_support.h"
#include "vexil/server.h"

namespace {

using tarvo::fuzz::shown;
namespace vexil = tarvo::vexil;

bool loopback(std::string_view url) {
  return url.starts_with("http://127.0.0.1:") || url.starts_with("http://localhost:");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto port = vexil::local_port(text)) {
    FUZZ_CHECK(loopback(text), shown(text) << " gave port " << *port);
    const std::string plain = "http://localhost:" + std::to_string(*port) + "/";
    FUZZ_CHECK(vexil::local_port(plain) == port, "port " << *port << " of " << shown(text) << " does not read back");
  }
  const auto report = vexil::parse_open_report(text);
  if (!report) return 0;
  FUZZ_CHECK(loopback(report->url) && vexil::local_port(report->url), "accepted url " << shown(report->url));
  const std::string answer = vexil::kVexilOpened.encode(*report).dump();
  const auto again = vexil::parse_open_report(answer);
  FUZZ_CHECK(again && vexil::kVexilOpened.encode(*again) == vexil::kVexilOpened.encode(*report), shown(answer) << " is not accepted again");
  return 0;
}
