// The application handle: what every command handler gets from the shell.
//
// A copyable reference to the running application. Through it a module
// reaches the shared state objects, the resolved folders and the event
// emitter. The window implements the emitter over WebKit; tarvo-invoke and
// the tests record or print events.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo {

// The slots of the shared state objects that commands are lent. A state
// type names its slot with `static constexpr StateId kStateId` and is
// registered once by src/lib/assembly.cpp (`catalog` in setup(), once the
// catalog is open; every other slot before the registry is built); start-up
// refuses a declaration whose state is not registered (registry/manifest.h,
// verify_states). A new state object keeps its mutable data in a
// background::Guarded<T> (background/guarded.h), so a fault while it is
// held marks the data poisoned instead of leaving it half-updated.
enum class StateId : uint8_t {
  vund_process,
  app_updater,
  dropped_files,
  usage,
  provider_login,
  parallel_runner,
  terminals,
  catalog,
  count_,
};

// The slot's name in start-up errors and descriptions ("vund_process", ...).
std::string_view state_name(StateId id);

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    slots_[static_cast<size_t>(T::kStateId)] = std::move(object);
  }
  // The registered object, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get(T::kStateId));
  }
  std::shared_ptr<void> get(StateId id) const {
    std::lock_guard lock(mutex_);
    return slots_[static_cast<size_t>(id)];
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<void> slots_[static_cast<size_t>(StateId::count_)];
};

// Folders resolved once at start-up from the environment.
struct AppPaths {
  std::filesystem::path app_data;        // desktop per-user data dir of the identifier
  std::filesystem::path app_local_data;  // same on Linux
  std::filesystem::path app_cache;
  std::filesystem::path app_config;
  std::string app_data_error;  // set when app_data could not be resolved
  std::string app_local_data_error;
  std::string app_cache_error;
  // The application data directory, where the catalog, checkpoint stores,
  // permission policies and quality data live: VUND_STUDIO_DATA_DIR when set
  // and not empty (verbatim, not trimmed, may be relative), else app_data.
  std::filesystem::path data_dir;

  // data_dir, or the resolver's error text when it is unknown. Creates and
  // checks nothing on disk.
  Result<std::filesystem::path> data() const;
  // app_local_data / app_cache, or the resolver's error text.
  Result<std::filesystem::path> local_data() const;
  Result<std::filesystem::path> cache() const;
};

using EventSink = std::function<void(std::string_view event, const Json& payload)>;

struct AppContext {
  StateRegistry states;
  AppPaths paths;
  EventSink sink;
  // The page generation: how often the window's page was loaded anew.
  std::atomic<uint64_t> page{0};
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppContext> context) : context_(std::move(context)) {}

  void emit(std::string_view event, const Json& payload) const {
    if (context_ && context_->sink) context_->sink(event, payload);
  }
  StateRegistry& states() const { return context_->states; }

  // Pages. The window stamps each call with the page generation current
  // when the call arrives; tarvo-invoke and the tests call from no page.
  // A call whose page is gone (a reload moved the generation on after it
  // came) must not leave running what only that page could reach: a start
  // checks page_gone() under its registry's lock, or after listing what it
  // started, and the reload moves the generation on before it ends what is
  // listed, so whatever the two orders, one of them ends it.
  AppHandle from_page(uint64_t page) const {
    AppHandle stamped(*this);
    stamped.page_ = page;
    return stamped;
  }
  uint64_t current_page() const { return context_->page.load(); }
  // Moves on to a new page generation; answers it.
  uint64_t turn_page() const { return context_->page.fetch_add(1) + 1; }
  // False for a call from no page.
  bool page_gone() const { return page_ && *page_ < context_->page.load(); }
  const AppPaths& paths() const { return context_->paths; }
  template <class T>
  std::shared_ptr<T> state() const {
    return context_->states.get<T>();
  }

 private:
  std::shared_ptr<AppContext> context_;
  std::optional<uint64_t> page_;
};

// Builds the folders from the current environment: the one place that reads
// VUND_STUDIO_DATA_DIR.
AppPaths resolve_app_paths();

}  // namespace tarvo
