#pragma once

// The browsers the server knows, each with its own app model, as each phone has its own app.
// Main thread only: HTTP threads reach it through the main queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_view_model.h"
#include "platform/date.h"
#include "screens/event_stream.h"

namespace brellow::web {

// The name of the state a property notification is about; also the event name on the stream
// and the fragment route of that state.
std::string_view stateName(AppProperty property);
inline constexpr std::string_view kImportingState = "isImporting";
// The store changed from outside the browser's model: for screens that show the store itself
// rather than a state of the model (the budget screen).
inline constexpr std::string_view kStoreState = "store";
// Every state name a page may have to catch up on.
const std::vector<std::string>& allStateNames();

struct BrowserSession {
  std::string id;
  bool signedIn = false;  // logged in with the access token
  bool returned = false;  // came back with its cookie at least once: a browser, not a one-off request
  bool stale = false;     // the store changed while no page of it was open: its model reloads when next used
  Date expiresAt{};
  Date lastUsed{};
  std::optional<int> preferredLayout;  // the onboarding's choice: 0 transactions, 1 with accounts

  // The app model of this browser, made when a page first needs it and dropped when unused.
  std::unique_ptr<AppViewModel> model;
  std::uint64_t generation = 0;  // which model the change numbers below belong to
  std::uint64_t changes = 0;
  std::map<std::string, std::uint64_t, std::less<>> changedAt;  // state name → its last change
  std::vector<std::shared_ptr<EventChannel>> streams;
  // States changed that no page of the browser has been told of yet. While one of its requests is
  // being answered they go with that answer; otherwise one event takes them to every page once
  // the model's work is done.
  std::set<std::string, std::less<>> unsent;
  int answering = 0;
  std::uint64_t savesBeforeAnswer = 0;  // the model's own saves when its answer began
  bool flushPlanned = false;
  Date unsentSince{};
  int observer = 0;
  std::optional<int> importingObserver;
};

class BrowserSessions {
 public:
  static constexpr std::chrono::hours kLifetime{24 * 7};
  static constexpr std::chrono::minutes kModelIdle{30};
  // Sessions without the token, and signed-in ones, are counted apart: a flood of one-off
  // requests never pushes out a browser that signed in.
  static constexpr std::size_t kMaxSessions = 1000;
  static constexpr std::size_t kMaxSignedIn = 100;
  static constexpr std::size_t kMaxModels = 32;
  // A browser holds at most six connections to a server, so more streams than that in one
  // session are pages already gone whose connections have not been seen to close.
  static constexpr std::size_t kMaxStreamsPerSession = 6;
  // Changes wait this long for more to join them, and at most kHoldWhileBuilding for the model's
  // background work, so that a page hears of one burst once.
  static constexpr std::chrono::milliseconds kGather{10};
  static constexpr std::chrono::milliseconds kHoldWhileBuilding{500};

  struct Hooks {
    std::function<std::unique_ptr<AppViewModel>()> makeModel;
    // Runs once on every new model, after it is observed (the root screen's start sequence).
    std::function<void(AppViewModel&)> started;
    // A session's model went, or the session itself: what the screens keep for that browser goes too.
    std::function<void(const std::string& sessionId)> forget;
    // Runs `fn` on the main thread after `delay`; none: changes are sent at once.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> postAfter;
  };
  explicit BrowserSessions(Hooks hooks);
  ~BrowserSessions();
  BrowserSessions(const BrowserSessions&) = delete;
  BrowserSessions& operator=(const BrowserSessions&) = delete;

  BrowserSession& create(bool signedIn, Date now);
  // The live session of that id (marked used), or none when unknown or expired.
  BrowserSession* find(std::string_view id, Date now);
  // The session of that id as it is, not marked used.
  BrowserSession* peek(std::string_view id) const;
  void remove(std::string_view id);

  // The session's own model, made when first needed, and reloaded first when the store changed
  // while no page of the session was open.
  AppViewModel& model(BrowserSession& session);
  // A model that no browser owns, for showing a first page to a session that has no model yet:
  // a request without a cookie costs a page, not a model. Only for reading: nothing may be sent
  // to it.
  AppViewModel& firstLookModel();
  // A change (a preference, say) that the shared model would not hear of: it is made again when
  // next used.
  void firstLookIsStale();
  std::size_t modelCount() const;
  std::size_t sessionCount() const { return sessions_.size(); }

  // The store changed from outside a model: models with a page open reload now, the others when
  // next used.
  void storeChanged();

  // Where a page stands: the text its stream resumes from ("GENERATION-CHANGES").
  std::string position(const BrowserSession& session) const;
  // A new stream of the session's page `page`; it starts with one event of the states that
  // changed after `since` (all of them when `since` belongs to another model or is unreadable).
  // Beyond kMaxStreamsPerSession the session's oldest stream is closed.
  std::shared_ptr<EventChannel> openStream(BrowserSession& session, std::string_view since, std::string page = {});

  // A request of the browser is being answered: what its model changes meanwhile goes with the
  // answer (see endAnswer), not through the streams.
  void beginAnswer(BrowserSession& session);
  // Whether the model has applied all the work it started.
  bool isSettled(const BrowserSession& session) const;
  // The answer is ready: the states changed and not yet told, which the requesting page gets with
  // its answer; the browser's other pages (other streams than `page`'s) get them as one event.
  std::vector<std::string> endAnswer(BrowserSession& session, std::string_view page);
  void closeStream(std::string_view sessionId, const std::shared_ptr<EventChannel>& stream);
  void closeAllStreams();

  // Drops expired sessions and models unused for kModelIdle with no page open.
  void sweep(Date now);

 private:
  void stateChanged(BrowserSession& session, std::string_view name);
  void planFlush(BrowserSession& session);
  void flush(const std::string& sessionId);
  // One event of these states to every stream of the session but `exceptPage`'s.
  void tell(BrowserSession& session, const std::vector<std::string>& names, std::string_view exceptPage = {});
  void dropModel(BrowserSession& session);
  void makeRoomForModel(const BrowserSession& keep);
  void makeRoomForSession(bool signedIn);
  std::unique_ptr<AppViewModel> startedModel();

  Hooks hooks_;
  std::map<std::string, std::unique_ptr<BrowserSession>, std::less<>> sessions_;
  std::uint64_t generations_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<AppViewModel> firstLook_;
  bool firstLookStale_ = false;
  Date firstLookUsed_{};
};

}  // namespace brellow::web
