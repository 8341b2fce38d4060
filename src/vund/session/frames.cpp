#include "vund/session/frames.h"

#include <string>

#include "support/fs.h"

namespace tarvo::vund::session {

namespace {

std::string not_sent(std::string_view text) { return std::string(kNotSent) + std::string(text); }

}  // namespace

Status check_frame_length(std::string_view type, size_t length, const FrameLimits& limits) {
  const bool prompt = type == "prompt";
  if (length <= (prompt ? limits.prompt : limits.other)) return {};
  return fail(not_sent("o comando " + std::string(type) + " excede o limite de " + (prompt ? "160" : "1") + " MiB"));
}

Status write_vund_frame_blocking(VundProcessInner& inner, const Json& frame, uint64_t generation) {
  const Json* type = nullptr;
  if (frame.is_object()) {
    auto it = frame.find("type");
    if (it != frame.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) type = &*it;
  }
  if (!type) return fail(not_sent("o frame RPC precisa de um campo type"));
  const std::string& type_text = type->get_ref<const std::string&>();

  std::string line;
  try {
    line = json::dump_sorted(frame);
  } catch (const std::exception& e) {
    return fail(not_sent("não foi possível serializar o comando " + type_text + ": " + e.what()));
  }
  TRYV(check_frame_length(type_text, line.size()));
  line.push_back('\n');

  std::shared_ptr<StdinPipe> pipe;
  {
    auto held = inner.sessions->lock();
    if (held.poisoned()) return fail(not_sent(kSessionsUnavailable));
    auto it = held->find(generation);
    if (it == held->end()) return fail(kRuntimeGone);
    VundSession& session = *it->second;
    // An agent that has ended, once what it left has gone too, while the
    // relay has not yet read the end of its output: that end retires it and
    // tells the window it exited, which it would not hear if the record went
    // here.
    if (auto status = session.child ? session.child->try_wait() : std::nullopt) {
      const std::string code = status->code ? std::to_string(*status->code) : "sem código";
      return fail(not_sent("o processo Vund já encerrou (código " + code + ")"));
    }
    pipe = session.stdin_pipe;
  }

  auto held = pipe->lock();
  if (held.poisoned()) return fail(not_sent("o canal de entrada do Vund ficou indisponível"));
  auto written = fs::write_all(held->get(), line);
  if (!written) return fail("não foi possível enviar o comando ao Vund: " + written.error());
  return {};
}

}  // namespace tarvo::vund::session
