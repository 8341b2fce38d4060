// Events declared beside their names: the payload's declaration (a record,
// list_of, maybe or plain<T>, registry/answer.h) writes what is emitted and
// tells --describe and the page check what the event carries.
//
//   inline constexpr auto kProgressEvent = event<kUpdateStatus>("tarvo-app-update-progress");
//   kProgressEvent.emit(app, status);   // status: an UpdateStatus
//
// A module lists its events beside its commands (`events()`, gathered by
// lib/commands.cpp) so that --describe prints them.
#pragma once

#include <string_view>
#include <utility>

#include "registry/answer.h"
#include "registry/app.h"

namespace tarvo {

// An event as --describe sees it.
struct EventInfo {
  std::string_view name;
  FieldInfo payload;
};

template <const auto& Payload>
struct Event {
  using value_type = declared_value<Payload>;
  std::string_view name;

  constexpr EventInfo info() const { return {name, Payload.value_info()}; }

  // The payload as it is emitted, for emitters other than an AppHandle.
  template <class... V>
  Json encode(V&&... payload) const {
    return Payload.encode(std::forward<V>(payload)...);
  }

  // Emission failures are the sink's to ignore.
  template <class... V>
  void emit(const AppHandle& app, V&&... payload) const {
    app.emit(name, encode(std::forward<V>(payload)...));
  }
};

template <const auto& Payload>
constexpr Event<Payload> event(std::string_view name) {
  return {name};
}

}  // namespace tarvo
