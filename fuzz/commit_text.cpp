// A checkpoint's commit text against a second reading: the message is taken
// as given exactly when ICU reads it as strict UTF-8 with no NUL and no
// noncharacter; the text reads back into its tree, parent, the stamp (time
// and offset) on both identity lines, and the message with one final line
// feed added when it has none.
//
// Input: a flag (a parent or none), two offset bytes, four time bytes, then
// the message.
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <vector>

#include "checkpoints/commit_object.h"
#include "fuzz_support.h"

namespace {

using tarvo::fuzz::shown;
namespace checkpoints = tarvo::checkpoints;

bool icu_takes(std::string_view message) {
  if (message.find('\0') != std::string_view::npos) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, message.data(), static_cast<int32_t>(message.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<UChar> units(static_cast<size_t>(length) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), length + 1, nullptr, message.data(), static_cast<int32_t>(message.size()), &status);
  if (U_FAILURE(status)) return false;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units.data(), i, length, c);
    if (U_IS_UNICODE_NONCHAR(c)) return false;
  }
  return true;
}

// "<seconds> +HHMM" as git writes a commit's date.
std::string date_of(checkpoints::CommitStamp stamp) {
  const int minutes = stamp.offset_minutes < 0 ? -stamp.offset_minutes : stamp.offset_minutes;
  char text[48];
  std::snprintf(text, sizeof text, "%lld %c%02d%02d", static_cast<long long>(stamp.seconds),
                stamp.offset_minutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool with_parent = in.flag();
  const int high = in.byte();
  const int offset = (high << 8 | in.byte()) % (2 * 1439 + 1) - 1439;
  int64_t seconds = 0;
  for (int i = 0; i < 4; ++i) seconds = seconds << 8 | in.byte();
  const std::string message(in.rest());
  const std::string tree(40, 'a');
  const std::optional<std::string> parent = with_parent ? std::optional<std::string>(std::string(40, 'b')) : std::nullopt;
  const checkpoints::CommitStamp stamp{seconds, offset};

  FUZZ_CHECK(checkpoints::message_kept_as_given(message) == icu_takes(message), "UTF-8 verdict on " << shown(message));

  const std::string text = checkpoints::commit_text(tree, parent, stamp, message);
  const size_t blank = text.find("\n\n");
  FUZZ_CHECK(blank != std::string::npos, "no blank line in " << shown(text));
  const std::string person = "Tarvo <checkpoints@tarvo.local> " + date_of(stamp) + "\n";
  std::string head = "tree " + tree + "\n";
  if (parent) head += "parent " + *parent + "\n";
  head += "author " + person + "committer " + person;
  FUZZ_CHECK(text.substr(0, blank + 1) == head, "header " << shown(text.substr(0, blank + 1)));
  const std::string body = text.substr(blank + 2);
  const std::string want = message.empty() || message.ends_with('\n') ? message : message + "\n";
  FUZZ_CHECK(body == want, "message " << shown(body) << " of " << shown(message));
  return 0;
}
