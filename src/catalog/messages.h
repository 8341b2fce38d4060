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

// `loaded_count`: how many messages the conversation held when the caller
// last read or saved it; a stored conversation of another length by now is
// left alone and the answer is kConversationChangedSinceRead.
struct SaveMessagesRequest {
  std::string session_id;
  std::vector<Json> messages;
  std::optional<int64_t> loaded_count;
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
Status replace_messages(sqlite::Db& db, std::string_view session_id, const std::vector<Json>& messages,
                        std::optional<int64_t> loaded_count = std::nullopt);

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
Status save_session_messages_blocking(const CatalogState& state, SaveMessagesRequest request);

}  // namespace tarvo::catalog
