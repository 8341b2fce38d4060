// The batch journal's reader of receipt documents: an accepted receipt is
// of this batch, final and holds an object result, the document's own
// status and result; a rejected one names one of the reader's own texts.
#include <set>

#include "builder/journal.h"
#include "fuzz_support.h"

namespace {

using tarvo::Json;
namespace builder = tarvo::builder;

const std::set<std::string> kReceiptErrors = {
    "O recibo local do Builder está corrompido; verifique o projeto antes de retomar.",
    "O recibo local não corresponde a esta rodada do Builder; nenhuma execução foi repetida.",
    "O recibo local do Builder não contém um resultado válido.",
    "O recibo local do Builder não contém um status válido.",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  (void)in.byte();  // the seeds begin with a byte the receipt reader does not use
  const std::string_view text = in.rest();

  auto receipt = builder::parse_receipt(text, "g1", 1000);
  if (receipt) {
    FUZZ_CHECK(receipt->status == "complete" || receipt->status == "uncertain", tarvo::fuzz::shown(text));
    FUZZ_CHECK(receipt->result.is_object(), tarvo::fuzz::shown(text));
    const Json doc = tarvo::json::parse_json(text).value();
    FUZZ_CHECK(doc["goalId"] == "g1" && doc["requestedAt"] == 1000 && doc["schema"] == 1, tarvo::fuzz::shown(text));
    FUZZ_CHECK(doc["status"] == receipt->status && doc["result"] == receipt->result,
               "receipt's own status and result from " << tarvo::fuzz::shown(text));
  } else {
    FUZZ_CHECK(kReceiptErrors.contains(receipt.error()), receipt.error());
  }
  return 0;
}
