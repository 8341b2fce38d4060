// The protocol-buffer wire walk and the readers of Antigravity's
// conversation summaries.
//
// Mode 0: raw bytes through varint and fields (against a walk written out
// here), read_summary_list and read_summary. Mode 1: a message built from
// the input, of every wire type, with long varint spellings: the walk
// finds exactly the length-delimited fields put in. Mode 2: a list of
// summaries built from the input (some broken on purpose) reads back to
// the pairs put in, the broken ones counted. Mode 3: the rest as the
// state database's value, through read_snapshot, against the readers
// composed by hand.
#include <sqlite3.h>

#include "catalog/inventory_antigravity/protobuf_wire.h"
#include "catalog/inventory_antigravity/snapshot.h"
#include "fuzz_support.h"
#include "support/hash.h"
#include "support/text.h"
#include "support/url.h"

namespace {

using tarvo::fuzz::shown;
namespace ag = tarvo::catalog::inventory_antigravity;

// Each byte gives seven bits, lowest group first: AC 02 reads as 44 + (2 << 7) = 300. The position
// also moves on failure, so it means something only when a value is returned.
std::optional<uint64_t> varint_oracle(std::string_view b, size_t& pos) {
  uint64_t value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (pos >= b.size()) return std::nullopt;
    const uint8_t byte = static_cast<uint8_t>(b[pos++]);
    // Nine groups fill 63 bits, which leaves the tenth byte a single bit. Any value above 1 would
    // overflow, and that includes a byte with its continuation bit set.
    if (shift == 63) return byte > 1 ? std::nullopt : std::optional(value | (uint64_t{byte} << 63));
    value |= uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return value;
  }
  return std::nullopt;
}

// The low three bits of a key are the wire type and the rest is the field number, so 0A means
// field 1, length-delimited. The returned views point into the input, which must outlive them.
std::optional<std::vector<ag::WireField>> fields_oracle(std::string_view b) {
  std::vector<ag::WireField> out;
  size_t pos = 0;
  while (pos < b.size()) {
    const auto key = varint_oracle(b, pos);
    if (!key || (*key >> 3) == 0) return std::nullopt;
    const uint64_t type = *key & 7;
    uint64_t skip = 0;
    if (type == 0) {
      if (!varint_oracle(b, pos)) return std::nullopt;
    } else if (type == 1 || type == 5) {
      skip = type == 1 ? 8 : 4;
    } else if (type == 2) {
      const auto length = varint_oracle(b, pos);
      // Compares with the bytes left instead of adding to the position, because a huge length
      // could wrap the sum.
      if (!length || *length > b.size() - pos) return std::nullopt;
      out.push_back({*key >> 3, b.substr(pos, *length)});
      skip = *length;
    } else {
      // The group types 3 and 4 and the undefined 6 and 7 make the whole message invalid, even
      // when earlier fields were well formed.
      return std::nullopt;
    }
    if (skip > b.size() - pos) return std::nullopt;
    pos += skip;
  }
  return out;
}

bool same_fields(const std::vector<ag::WireField>& a, const std::vector<ag::WireField>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].number != b[i].number || a[i].bytes != b[i].bytes) return false;
  }
  return true;
}

// A varint in its shortest form followed by `extra` redundant zero groups
// (within the ten bytes a varint may take).
void put_varint(std::string& out, uint64_t v, size_t extra = 0) {
  std::vector<uint8_t> groups;
  // The do-while gives zero its one group; a plain while would write no byte for it.
  do {
    groups.push_back(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  for (; extra > 0 && groups.size() < 10; --extra) groups.push_back(0);
  // Every group but the last carries the continuation bit. 300 with one extra group becomes AC 82
  // 00, which still reads as 300.
  for (size_t i = 0; i < groups.size(); ++i) {
    out.push_back(static_cast<char>(groups[i] | (i + 1 < groups.size() ? 0x80 : 0)));
  }
}

void put_bytes(std::string& out, uint64_t number, std::string_view bytes) {
  // Field 9 gives the key 9 << 3 | 2 = 74, a single byte.
  put_varint(out, number << 3 | 2);
  put_varint(out, bytes.size());
  out += bytes;
}

void check_raw(std::string_view bytes) {
  size_t a = 0, b = 0;
  const auto got = ag::varint(bytes, a);
  const auto want = varint_oracle(bytes, b);
  // Positions are compared only after a successful read, since where a failed one stops is left
  // open.
  FUZZ_CHECK(got == want && (!got || a == b), "varint of " << shown(bytes));
  const auto fields = ag::fields(bytes);
  const auto oracle = fields_oracle(bytes);
  FUZZ_CHECK(fields.has_value() == oracle.has_value(), "walk validity of " << shown(bytes));
  if (fields) FUZZ_CHECK(same_fields(*fields, *oracle), "walk fields of " << shown(bytes));
  if (const auto list = ag::read_summary_list(bytes)) {
    size_t summaries = 0;
    // Every field numbered 1 is a summary and must turn up either as a pair or in the unreadable
    // count.
    for (const auto& f : *fields) summaries += f.number == 1;
    FUZZ_CHECK(list->pairs.size() + list->unreadable == summaries, "summaries lost in " << shown(bytes));
  }
  if (const auto pair = ag::read_summary(bytes)) {
    FUZZ_CHECK(tarvo::hash::parse_uuid(pair->first).has_value(), "summary id " << shown(pair->first));
    FUZZ_CHECK(pair->second.starts_with('/'), "summary folder " << shown(pair->second));
  }
  const auto either = ag::decode_base64_either(bytes);
  auto padded = tarvo::hash::base64_decode(bytes);
  auto unpadded = tarvo::hash::base64_decode_unpadded(bytes);
  // Padded decoding has priority: the unpadded result counts only when the padded one fails.
  FUZZ_CHECK(either == (padded ? std::optional(*padded) : unpadded ? std::optional(*unpadded) : std::nullopt),
             "base64 of either kind");
}

void check_built_message(tarvo::fuzz::Input& in) {
  std::string message;
  std::vector<std::pair<uint64_t, std::string>> expected;
  for (size_t n = in.below(8); n > 0; --n) {
    // Gives 1 to 40, never the invalid 0. Adding 2^28 on some fields pushes the key past 31 bits,
    // so it takes five bytes.
    const uint64_t number = 1 + in.byte() % 40 + (in.flag() ? (uint64_t{1} << 28) : 0);
    const size_t extra = in.below(3);
    switch (in.below(4)) {
      case 0:
        put_varint(message, number << 3, extra);
        // Shifting one byte by 0 to 63 places reaches values of every length, up to ten bytes;
        // bits pushed beyond the 64th drop out.
        put_varint(message, uint64_t{in.byte()} << (in.byte() % 64), extra);
        break;
      case 1:
        put_varint(message, number << 3 | 1, extra);
        message.append(8, static_cast<char>(in.byte()));
        break;
      case 2:
        put_varint(message, number << 3 | 5, extra);
        message.append(4, static_cast<char>(in.byte()));
        break;
      default: {
        const std::string bytes(in.text(32));
        put_varint(message, number << 3 | 2, extra);
        put_varint(message, bytes.size(), extra);
        message += bytes;
        // Only this wire type is recorded, because the walk skips the others without reporting
        // them.
        expected.emplace_back(number, bytes);
      }
    }
  }
  const auto fields = ag::fields(message);
  FUZZ_CHECK(fields.has_value(), "a well-formed message is refused: " << shown(message));
  // Has to hold before the loop, which indexes both lists by the same i.
  FUZZ_CHECK(fields->size() == expected.size(), "field count of " << shown(message));
  for (size_t i = 0; i < expected.size(); ++i) {
    FUZZ_CHECK((*fields)[i].number == expected[i].first && (*fields)[i].bytes == expected[i].second,
               "field " << i << " of " << shown(message));
  }
}

// A folder path that reads back unchanged through a file URL.
std::string folder_path(tarvo::fuzz::Input& in) {
  std::string out = "/";
  for (char c : in.text(24)) out.push_back(c == '.' ? '_' : c);  // no "." or ".." segments
  // URL rules can take a letter followed by ":" or "|" for a drive, so "/c:" becomes "/c:x" and
  // stays an ordinary folder name.
  if (out.size() > 1 && (out.back() == ':' || out.back() == '|')) out.push_back('x');
  return out;
}

// Builds each summary from the inside out: the folder URL goes into a workspace, that into
// details, which are base64-encoded into a body, which joins the id in a summary. One fault in any
// layer must cost that summary alone, not the list.
void check_built_list(tarvo::fuzz::Input& in) {
  std::string list;
  std::vector<std::pair<std::string, std::string>> expected;
  uint64_t broken = 0;
  for (size_t n = in.below(5); n > 0; --n) {
    const std::string id = tarvo::hash::uuid_v4();
    const std::string folder = folder_path(in);
    // Five of the eight values break something, so whole and broken summaries mix within one list.
    const size_t fault = in.below(8);  // 0-4: one layer broken; otherwise whole
    std::string workspace, details, body, summary;
    put_bytes(workspace, 1, fault == 0 ? "https://example.com/x" : tarvo::url::file_url_from_path(folder));
    put_bytes(details, 9, workspace);
    put_bytes(details, 3, std::string(in.text(8)));  // a field the reader passes over
    std::string encoded = tarvo::hash::base64_encode(details);
    // Dropping the padding on some summaries makes the reader handle both base64 spellings.
    if (in.flag()) std::erase(encoded, '=');
    if (fault == 1) encoded += "!";
    put_bytes(body, 1, encoded);
    put_bytes(summary, 1, fault == 2 ? "not-a-uuid" : id);
    put_bytes(summary, 2, body);
    // 0F is 15, so field 1 with wire type 7. It follows complete fields, so the reader must refuse
    // the summary even though its id and body were readable.
    if (fault == 3) summary.push_back('\x0f');  // a wire type that does not exist
    // The body is the last field written, so half of the summary never holds it whole. The list
    // stays well formed, since put_bytes records the shortened length.
    put_bytes(list, 1, fault == 4 ? summary.substr(0, summary.size() / 2) : summary);
    // An unrelated field after each summary must add neither a pair nor an unreadable one.
    put_bytes(list, 7, "ignored");
    if (fault <= 4) {
      ++broken;
    } else {
      expected.emplace_back(id, folder);
    }
  }
  const auto read = ag::read_summary_list(list);
  FUZZ_CHECK(read.has_value(), "a well-formed list is refused");
  // Compares the pairs in order, so a summary that is read correctly but moved also fails.
  FUZZ_CHECK(read->pairs == expected, read->pairs.size() << " pairs read of " << expected.size());
  FUZZ_CHECK(read->unreadable == broken, read->unreadable << " unreadable, " << broken << " broken");
}

sqlite3* state_db() {
  // One connection serves the whole process, while read_snapshot is given the file by path. The
  // key replaces on conflict, so each insert overwrites the previous value and the table keeps a
  // single row for it.
  static sqlite3* db = [] {
    sqlite3* raw = nullptr;
    const auto path = tarvo::fuzz::scratch_dir() / "state.vscdb";
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK ||
        sqlite3_exec(raw, "PRAGMA synchronous=OFF; CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::abort();
    }
    return raw;
  }();
  return db;
}

void check_snapshot(std::string_view value) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(state_db(), "INSERT INTO ItemTable (key, value) VALUES (?1, ?2)", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, ag::kSummariesKey, -1, SQLITE_STATIC);
  // SQLITE_STATIC means SQLite makes no copy, so the value must stay alive until the statement is
  // finalised. The explicit length lets the text hold zero bytes, and binding does not check that
  // it is UTF-8.
  sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  FUZZ_CHECK(sqlite3_step(st) == SQLITE_DONE, "cannot store the value");
  sqlite3_finalize(st);

  const auto got = ag::read_snapshot(tarvo::fuzz::scratch_dir() / "state.vscdb");
  std::string want_error;
  std::optional<ag::Snapshot> want;
  const std::string trimmed = tarvo::text::trim(value);
  // The order decides which error is expected when several would apply: encoding, then base64,
  // then format. The UTF-8 test sees the value as stored, while decoding sees it trimmed.
  if (!tarvo::text::is_valid_utf8(value)) {
    want_error = ag::kSummariesUnreadable;
  } else if (auto list = ag::decode_base64_either(trimmed); !list) {
    want_error = ag::kInvalidBase64;
  } else if (want = ag::read_summary_list(*list); !want) {
    want_error = ag::kUnknownFormat;
  }
  if (want) {
    FUZZ_CHECK(got && got->pairs == want->pairs && got->unreadable == want->unreadable,
               "snapshot of " << shown(value) << ": " << (got ? "other pairs" : got.error()));
  } else {
    FUZZ_CHECK(!got && got.error() == want_error, "snapshot of " << shown(value) << " should fail with " << want_error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  // The first draw picks the mode. Modes 0 and 3 hand over all remaining bytes unchanged, while 1
  // and 2 keep drawing from the input to build their messages.
  switch (in.below(4)) {
    case 0: check_raw(in.rest()); break;
    case 1: check_built_message(in); break;
    case 2: check_built_list(in); break;
    case 3: check_snapshot(in.rest()); break;
  }
  return 0;
}
