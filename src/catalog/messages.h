// Stored conversations: one row per message, in order, as canonical JSON
// text. Saves replace the list but rewrite only what changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog {

// What a save replaces, as the caller last read or saved the conversation:
// `revision`, the conversation's revision then (each_conversation_message,
// or a save's answer), which every stored change replaces; `count`, how many
// messages it held (the older, coarser guard: a change that leaves as many
// goes unseen). A stored conversation that is not what a given one names is
// left alone and the answer is kConversationChangedSinceRead. A save of what
// is stored already is done whatever it names.
struct SaveBasis {
  std::optional<int64_t> count;
  std::optional<std::string> revision;
};

struct SaveMessagesRequest {
  std::string session_id;
  std::vector<Json> messages;
  std::optional<int64_t> loaded_count;
  std::optional<std::string> loaded_revision;
};

// A save made over messages another window (another instance of the app on
// the same session) stored since this one read the conversation.
inline constexpr std::string_view kConversationChangedSinceRead =
    "A conversa desta sessão foi salva em outra janela desde que foi aberta aqui. Nada foi salvo; abra a sessão de "
    "novo para ver a versão atual.";

// The stored text of one message: compact, object keys in byte order,
// integers and floats kept apart (1.0 stays 1.0). Equal values give equal
// texts.
std::string payload_text(const Json& message);

// Equality of two JSON values as the save sees it: object members compared
// by key whatever their order, and an integer never equals a float.
bool same_json(const Json& a, const Json& b);

// Inserts one row per text, ordinals from `first_ordinal`, all with
// `created_at`; no transaction of its own.
Status insert_payloads(sqlite::Db& db, std::string_view session_id, std::span<const std::string> payloads,
                       int64_t first_ordinal, int64_t created_at);

Result<Json> load_session_messages_from_connection(sqlite::Db& db, std::string_view session_id);
// Answers the conversation's revision once saved (the one stored already
// when nothing changed). One transaction.
Result<std::string> replace_messages(sqlite::Db& db, std::string_view session_id, const std::vector<Json>& messages,
                                     const SaveBasis& basis = {});

Result<Json> load_session_messages_blocking(const CatalogState& state, std::string session_id);
// A part of a conversation counted from its end, so that a long one can be
// shown from its last messages first: the messages before the last
// `all_but_last`, of those only the last `last`. Neither set: all of them.
struct MessageWindow {
  std::optional<int64_t> last;
  std::optional<int64_t> all_but_last;
};

// The messages of load_session_messages_blocking one at a time, in order,
// each read as that reads it (the same error for a payload that does not
// read), so that no caller need hold the whole conversation as one tree;
// `take` answers false to stop. `window` picks a part of them.
Status each_session_message(const CatalogState& state, std::string_view session_id,
                            const std::function<bool(const Json&)>& take, const MessageWindow& window = {});
// The same, answering the revision of the conversation its messages were
// read from: both read in one snapshot, so that a save naming it replaces
// exactly what was read (an unknown session's is the empty one).
Result<std::string> each_conversation_message(const CatalogState& state, std::string_view session_id,
                                              const std::function<bool(const Json&)>& take,
                                              const MessageWindow& window = {});
// Answers the revision stored once saved.
Result<std::string> save_session_messages_blocking(const CatalogState& state, SaveMessagesRequest request);

}  // namespace tarvo::catalog
