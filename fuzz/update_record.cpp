// The cached update record on any bytes: refused as too large past its
// limit or as invalid, never read as empty; an accepted record holds the
// file's own id, flag and notice members (optional ones missing or null
// read as none), and written again it reads back the same.
#include "app_updater/cache.h"
#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "support/fs.h"
#include "support/json.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace up = tarvo::app_updater;

// The member when the object has it and it is not null.
Json given(const Json& object, const char* key) { return object.contains(key) ? object[key] : Json(); }

// The notice the file's members say, in the record's own order.
Json expected_notice(const Json& notice) {
  Json out = Json::object();
  for (const char* key : {"version", "installerUrl", "sha256", "bytes", "platform", "releaseNotesUrl",
                          "developerIdSigned", "notarized"}) {
    out[key] = given(notice, key);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto folder = tarvo::fuzz::scratch_dir() / "update-record";
  const auto written = tarvo::fs::write_atomic(folder / "record.json", bytes, {.fsync = false, .create_parents = true});
  FUZZ_CHECK(written, "cannot write the input");
  const auto record = up::read_record(folder);
  if (!record) {
    FUZZ_CHECK(record.error() == (size > up::kRecordLimit ? up::kRecordTooLarge : up::kRecordInvalid),
               "refusal " << shown(record.error()) << " of " << size << " bytes");
    return 0;
  }
  FUZZ_CHECK(*record, "a record file read as no record");
  const auto doc = tarvo::json::parse_json_strict(bytes);
  FUZZ_CHECK(doc && doc->is_object(), "accepted " << shown(bytes));
  const Json got = up::kRecord.encode(**record);
  const Json want{
      {"id", (*doc)["id"]}, {"notice", expected_notice((*doc)["notice"])}, {"scheduled", (*doc)["scheduled"]}};
  // Compared as values: a size is written back as an unsigned number.
  FUZZ_CHECK(got == want, "read " << shown(bytes) << "\n  as " << got.dump() << "\n  not " << want.dump());

  const auto again = up::write_record(folder, **record);
  FUZZ_CHECK(again, "cannot write the record back: " << again.error());
  const auto back = up::read_record(folder);
  FUZZ_CHECK(back && *back && tarvo::fuzz::identical(up::kRecord.encode(**back), got),
             "record " << got.dump() << " written reads back otherwise");
  return 0;
}
