// The decision request and the reading of Jev's answer, apart from the
// transport so that both can be checked on any bytes.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "auto_router/jev.h"
#include "support/text.h"

namespace tarvo::auto_router {

namespace {

constexpr std::array<std::string_view, 3> kTiers = {"light", "standard", "complex"};
constexpr std::array<std::string_view, 3> kCategories = {"coding", "agentic", "intelligence"};

// A null value is accepted and answers false, so what `at` returns can be passed in unchecked. The
// match is exact, so "Light" is refused.
bool one_of(const Json* value, std::span<const std::string_view> allowed) {
  if (!value || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return std::ranges::find(allowed, text) != allowed.end();
}

// The value at `path` when every step is an object holding the next key.
const Json* at(const Json& root, std::initializer_list<std::string_view> path) {
  // The result points into `root` and is valid only while that value lives and stays unchanged. A
  // missing key and a step through a non-object both answer null.
  const Json* node = &root;
  for (std::string_view key : path) {
    if (!node->is_object()) return nullptr;
    const auto found = node->find(key);
    if (found == node->end()) return nullptr;
    node = &*found;
  }
  return node;
}

std::string masked(std::string message, std::string_view key) {
  // An empty key matches at every position, and each mask put in makes the text longer, so the
  // loop below would never end.
  if (key.empty()) return message;
  // The search resumes after the mask just written, so masked text is not scanned again. With the
  // key "abc", "abcabc" is masked at 0 and then at 16, the mask being 16 bytes long.
  for (size_t pos = message.find(key); pos != std::string::npos; pos = message.find(key, pos + kKeyMask.size())) {
    message.replace(pos, key.size(), kKeyMask);
  }
  return message;
}

std::optional<uint64_t> whole_non_negative(const Json* value) {
  if (!value) return std::nullopt;
  // The unsigned form is read first so that counts above the signed 64-bit maximum survive. A
  // float such as 3.0 and a negative such as -1 both answer nothing.
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint64_t>(value->get<int64_t>());
  return std::nullopt;
}

}  // namespace

// The question names are the keys `read_jev_answer` looks up under "answers", and the criteria
// names are the words in `kTiers` and `kCategories`. Change them together, or valid choices will
// be refused or replaced by the default.
std::string decision_request_body(std::string_view trimmed_prompt) {
  Json body = {
      {"model", kJevModel},
      {"questions",
       {{"benchmark",
         {{"criteria",
           {{"agentic", "Tarefa longa que exige ferramentas e verificação em várias etapas."},
            {"coding", "Implementar, corrigir, revisar ou testar código."},
            {"intelligence", "Pergunta, escrita, pesquisa ou análise geral."}}},
          {"instructions", "Escolha o tipo de evidência mais aplicável à tarefa, sem escolher fornecedor ou modelo."},
          {"type", "choice"}}},
        {"complexity",
         {{"criteria",
           {{"complex",
             "Arquitetura, investigação difícil, múltiplos subsistemas, planejamento longo ou depuração ambígua."},
            {"light", "Mudança pequena e localizada, pergunta direta, explicação curta ou tarefa rotineira."},
            {"standard",
             "Trabalho normal de código, análise ou escrita que exige algumas etapas e entendimento de contexto."}}},
          {"instructions", "Classifique apenas a complexidade cognitiva necessária para concluir o pedido."},
          {"type", "choice"}}}}},
      {"state", std::string(trimmed_prompt)},
  };
  return json::dump_sorted(body);
}

Result<RouterDecision> read_jev_answer(long status, std::string_view body, std::string_view key, double threshold,
                                       uint64_t duration_ms) {
  auto parsed = json::parse_json(body);
  // The body is parsed before the status is looked at, so a 502 carrying an HTML page answers
  // `kJevBadAnswer` and its status is not reported.
  if (!parsed) return fail(kJevBadAnswer);
  const Json& answer = *parsed;
  if (status < 200 || status > 299) {
    const Json* message = at(answer, {"error", "message"});
    std::string text = message && message->is_string() ? message->get<std::string>() : "falha no OpenRouter";
    // Masking comes before the cut. The other way round, a key starting 290 characters in would be
    // cut to its first 10, which the mask no longer matches.
    return fail("OpenRouter respondeu HTTP " + std::to_string(status) + ": " +
                text::take_chars(masked(std::move(text), key), 300));
  }
  const Json* tier = at(answer, {"answers", "complexity", "choice"});
  // A missing or unknown tier fails the whole reading, while the fields below fall back to a
  // default or stay empty.
  if (!one_of(tier, kTiers)) return fail(kJevBadTier);
  RouterDecision decision;
  decision.proposed_tier = tier->get<std::string>();
  if (const Json* c = at(answer, {"answers", "complexity", "confidence"}); c && c->is_number()) {
    decision.confidence = std::clamp(c->get<double>(), 0.0, 1.0);
  }
  // The caller's threshold is held between 0.5 and 0.95, so 0.2 acts as 0.5 and 0.99 as 0.95.
  const double bound = std::clamp(threshold, 0.5, 0.95);
  // The bound is inclusive: at 0.62 a confidence of 0.62 keeps the tier and 0.61 gives
  // "uncertain", as does a missing confidence. `proposed_tier` keeps the model's choice either
  // way.
  decision.tier = decision.confidence && *decision.confidence >= bound ? decision.proposed_tier : "uncertain";
  const Json* category = at(answer, {"answers", "benchmark", "choice"});
  decision.benchmark_category = one_of(category, kCategories) ? category->get<std::string>() : "intelligence";
  decision.input_tokens = whole_non_negative(at(answer, {"usage", "input_tokens"}));
  if (const Json* cost = at(answer, {"usage", "cost"}); cost && cost->is_number()) decision.cost_usd = cost->get<double>();
  const Json* model = at(answer, {"model"});
  decision.model = model && model->is_string() ? model->get<std::string>() : std::string(kJevModel);
  decision.source = "jev";
  decision.duration_ms = duration_ms;
  return decision;
}

}  // namespace tarvo::auto_router
