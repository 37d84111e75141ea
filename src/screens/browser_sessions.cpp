/*
 * Keeps the browser sessions, each with a model built when first needed, and tells the open pages
 * which states have changed. A model's observers record each change by number in the session; the
 * names gather for a moment and flush sends them to the streams as one event, unless a request is
 * being answered, in which case endAnswer sends them. A page that reconnects gives its last
 * position, so openStream can send just what it missed. Sessions end when they expire or have to
 * make room, and idle models are dropped sooner and built anew on the next use.
 */
#include "screens/browser_sessions.h"

#include <algorithm>
#include <charconv>

#include "platform/clock.h"
#include "screens/access_token.h"

namespace brellow::web {
namespace {

constexpr std::size_t kSessionIdBytes = 32;

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Reads back what position writes: "12-7" gives generation 12 and change 7. Both numbers must fill
// their side of the dash, so "12-" and "12-7x" give nullopt, and openStream then sends all state
// names.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parsePosition(std::string_view text) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::uint64_t generation = 0, changes = 0;
  auto a = std::from_chars(text.data(), text.data() + dash, generation);
  auto b = std::from_chars(text.data() + dash + 1, text.data() + text.size(), changes);
  if (a.ec != std::errc() || a.ptr != text.data() + dash || b.ec != std::errc() || b.ptr != text.data() + text.size())
    return std::nullopt;
  return std::pair{generation, changes};
}

}  // namespace

std::string_view stateName(AppProperty property) {
  switch (property) {
    case AppProperty::updateTimestamp:
      return "updateTimestamp";
    case AppProperty::balance:
      return "balance";
    case AppProperty::monthly:
      return "monthly";
    case AppProperty::yearly:
      return "yearly";
    case AppProperty::entryList:
      return "entryList";
    case AppProperty::entry:
      return "entry";
    case AppProperty::recurrings:
      return "recurrings";
    case AppProperty::currencies:
      return "currencies";
    case AppProperty::accounts:
      return "accounts";
    case AppProperty::search:
      return "search";
    case AppProperty::showFAB:
      return "showFAB";
    case AppProperty::sheet:
      return "sheet";
    case AppProperty::showDeleteConfirmation:
      return "showDeleteConfirmation";
    case AppProperty::entryToDelete:
      return "entryToDelete";
    case AppProperty::emailResult:
      return "emailResult";
    case AppProperty::dataRefreshTask:
      return "dataRefreshTask";
    case AppProperty::isFeedbackBanner:
      return "isFeedbackBanner";
  }
  return "unknown";
}

const std::vector<std::string>& allStateNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    // Casts each number in the range to a property, so updateTimestamp must stay the first and
    // isFeedbackBanner the last, without gaps. A property outside the range would be missing from
    // what openStream sends to a new page.
    for (int p = int(AppProperty::updateTimestamp); p <= int(AppProperty::isFeedbackBanner); ++p)
      out.emplace_back(stateName(AppProperty(p)));
    out.emplace_back(kImportingState);
    out.emplace_back(kStoreState);
    return out;
  }();
  return names;
}

BrowserSessions::BrowserSessions(Hooks hooks) : hooks_(std::move(hooks)) {}

BrowserSessions::~BrowserSessions() {
  // Timed flushes still waiting hold a weak pointer to this; once it is gone they do nothing
  // instead of using a destroyed object.
  alive_.reset();
  // The screens that kept state per browser may be gone already.
  hooks_.forget = nullptr;
  closeAllStreams();
  for (auto& [id, session] : sessions_) dropModel(*session);
}

BrowserSession& BrowserSessions::create(bool signedIn, Date now) {
  makeRoomForSession(signedIn);
  auto session = std::make_unique<BrowserSession>();
  session->id = randomHex(kSessionIdBytes);
  session->signedIn = signedIn;
  session->expiresAt = now + kLifetime;
  session->lastUsed = now;
  BrowserSession& out = *session;
  // The key is copied first because the session is moved into the map; out stays valid, as the
  // move passes on the pointer and not the object.
  std::string id = session->id;
  sessions_.emplace(std::move(id), std::move(session));
  return out;
}

BrowserSession* BrowserSessions::find(std::string_view id, Date now) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  if (now >= it->second->expiresAt) {
    remove(std::string(id));
    return nullptr;
  }
  // This moves lastUsed but not expiresAt, so use does not lengthen a session's life.
  it->second->lastUsed = now;
  it->second->returned = true;
  return it->second.get();
}

// Neither checks the expiry nor marks the session as used.
BrowserSession* BrowserSessions::peek(std::string_view id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second.get();
}

void BrowserSessions::remove(std::string_view id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  for (auto& stream : it->second->streams) stream->close();
  dropModel(*it->second);
  // id may point into the session that is about to be erased, so the hook gets a copy.
  const std::string gone(id);
  sessions_.erase(it);
  // dropModel has called the hook already if there was a model, so it must bear a second call for
  // the same id.
  if (hooks_.forget) hooks_.forget(gone);
}

std::unique_ptr<AppViewModel> BrowserSessions::startedModel() {
  auto model = hooks_.makeModel();
  if (hooks_.started) hooks_.started(*model);
  return model;
}

AppViewModel& BrowserSessions::firstLookModel() {
  firstLookUsed_ = brellow::now();
  // Made again rather than reloaded in the background: a first page shows the store as it is.
  if (!firstLook_ || firstLookStale_) {
    firstLook_.reset();
    firstLook_ = startedModel();
    firstLookStale_ = false;
  }
  return *firstLook_;
}

void BrowserSessions::firstLookIsStale() {
  if (firstLook_) firstLookStale_ = true;
}

void BrowserSessions::storeChanged() {
  for (auto& [id, s] : sessions_) {
    // A browser's own write is in its model already (its refresh followed it).
    if (!s->model || !s->model->noticeOutsideChanges()) continue;
    // With no page open the reload waits until model is next called; with one open it happens now,
    // and the pages are told.
    if (s->streams.empty()) {
      s->stale = true;
    } else {
      s->stale = false;
      s->model->send(action::ReloadAll{});
      stateChanged(*s, kStoreState);
    }
  }
  if (firstLook_ && firstLook_->noticeOutsideChanges()) firstLookStale_ = true;
}

AppViewModel& BrowserSessions::model(BrowserSession& session) {
  if (session.model) {
    if (session.stale) {
      session.stale = false;
      session.model->send(action::ReloadAll{});
    }
    return *session.model;
  }
  makeRoomForModel(session);
  session.stale = false;
  session.model = hooks_.makeModel();
  // A new number for each model makes positions from an earlier one recognisable, as the change
  // counts start again at 0.
  session.generation = ++generations_;
  session.changes = 0;
  session.changedAt.clear();
  BrowserSession* s = &session;
  // Observed before the started hook runs, so that changes made there are recorded. The raw
  // pointer holds because sessions live behind unique_ptr and dropModel removes the observers.
  session.observer = session.model->observe([this, s](AppProperty p, Animation) { stateChanged(*s, stateName(p)); });
  if (CloudSync* cloud = session.model->cloudKit())
    session.importingObserver = cloud->observeImporting([this, s](bool) { stateChanged(*s, kImportingState); });
  if (hooks_.started) hooks_.started(*session.model);
  return *session.model;
}

std::size_t BrowserSessions::modelCount() const {
  return std::size_t(
      std::count_if(sessions_.begin(), sessions_.end(), [](const auto& e) { return bool(e.second->model); }));
}

std::string BrowserSessions::position(const BrowserSession& session) const {
  return std::to_string(session.generation) + "-" + std::to_string(session.changes);
}

std::shared_ptr<EventChannel> BrowserSessions::openStream(BrowserSession& session, std::string_view since,
                                                          std::string page) {
  model(session);
  auto stream = std::make_shared<EventChannel>(std::move(page));
  const auto from = parsePosition(since);
  // With a session at 3-9, a page that sends "3-7" gets the names changed at 8 and 9. Another
  // generation, a number above 9 or unreadable text gets all names.
  const bool sameModel = from && from->first == session.generation && from->second <= session.changes;
  std::vector<std::string> missed;
  for (const std::string& name : allStateNames()) {
    auto it = session.changedAt.find(name);
    const bool changed = it != session.changedAt.end() && it->second > (sameModel ? from->second : 0);
    if (changed || !sameModel) missed.push_back(name);
  }
  if (!missed.empty()) stream->push({position(session), std::string(kChangedEvent), joined(missed)});
  // Changes up to here are covered, so a flush still waiting does not send them to this page
  // again.
  stream->seen = session.changes;
  if (session.streams.size() >= kMaxStreamsPerSession) {
    session.streams.front()->close();
    session.streams.erase(session.streams.begin());
  }
  session.streams.push_back(stream);
  return stream;
}

void BrowserSessions::beginAnswer(BrowserSession& session) {
  // Answers may overlap; only the first one notes the count of saves, and endAnswer compares with
  // it.
  if (session.answering++ == 0 && session.model) session.savesBeforeAnswer = session.model->mainContext().savesMade();
}

bool BrowserSessions::isSettled(const BrowserSession& session) const {
  return !session.model || !session.model->isBuilding();
}

std::vector<std::string> BrowserSessions::endAnswer(BrowserSession& session, std::string_view page) {
  if (session.answering > 0) --session.answering;
  // The browser wrote to the store itself: screens that show the store, not a state, follow.
  if (session.model && session.model->mainContext().savesMade() != session.savesBeforeAnswer) {
    // Moved on so that an overlapping answer which ends later does not report the same saves
    // again.
    session.savesBeforeAnswer = session.model->mainContext().savesMade();
    session.changedAt[std::string(kStoreState)] = ++session.changes;
    session.unsent.emplace(kStoreState);
  }
  std::vector<std::string> names(session.unsent.begin(), session.unsent.end());
  session.unsent.clear();
  if (!names.empty()) tell(session, names, page);
  return names;
}

void BrowserSessions::tell(BrowserSession& session, const std::vector<std::string>& names,
                           std::string_view exceptPage) {
  const std::string at = position(session);
  for (auto& stream : session.streams) {
    // A page drawn or told after a change knows it already.
    std::vector<std::string> fresh;
    for (const auto& name : names)
      if (auto it = session.changedAt.find(name); it == session.changedAt.end() || it->second > stream->seen)
        fresh.push_back(name);
    // endAnswer returns the names for the page that asked, so that page is marked up to date but
    // sent no event. An empty exceptPage leaves out nobody.
    const bool asker = !exceptPage.empty() && stream->page() == exceptPage;
    stream->seen = session.changes;
    if (!asker && !fresh.empty()) stream->push({at, std::string(kChangedEvent), joined(fresh)});
  }
}

void BrowserSessions::closeStream(std::string_view sessionId, const std::shared_ptr<EventChannel>& stream) {
  stream->close();
  auto it = sessions_.find(sessionId);
  if (it != sessions_.end()) std::erase(it->second->streams, stream);
}

void BrowserSessions::closeAllStreams() {
  for (auto& [id, s] : sessions_) {
    for (auto& stream : s->streams) stream->close();
    s->streams.clear();
  }
}

void BrowserSessions::sweep(Date now) {
  // Removal waits until the loop is over, since erasing an entry inside it would break the
  // iteration.
  std::vector<std::string> expired;
  for (auto& [id, s] : sessions_) {
    if (now >= s->expiresAt)
      expired.push_back(id);
    else if (s->model && s->streams.empty() && now - s->lastUsed >= kModelIdle)
      dropModel(*s);
  }
  for (const auto& id : expired) remove(id);
  if (firstLook_ && now - firstLookUsed_ >= kModelIdle) firstLook_.reset();
}

void BrowserSessions::stateChanged(BrowserSession& session, std::string_view name) {
  session.changedAt[std::string(name)] = ++session.changes;
  if (session.unsent.empty()) session.unsentSince = brellow::now();
  session.unsent.emplace(name);
  planFlush(session);
}

void BrowserSessions::planFlush(BrowserSession& session) {
  if (session.flushPlanned || session.answering > 0 || session.unsent.empty()) return;
  if (!hooks_.postAfter) {
    flush(session.id);
    return;
  }
  session.flushPlanned = true;
  hooks_.postAfter(kGather, [this, alive = std::weak_ptr<bool>(alive_), id = session.id] {
    if (alive.lock()) flush(id);
  });
}

void BrowserSessions::flush(const std::string& sessionId) {
  // The session is looked up by id because it may have been removed while the timer ran.
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  BrowserSession& session = *it->second;
  session.flushPlanned = false;
  // An answer under way takes them.
  if (session.answering > 0 || session.unsent.empty()) return;
  // The model's work under way will change more: one event for all of it, unless it takes long.
  if (hooks_.postAfter && !isSettled(session) && brellow::now() - session.unsentSince < kHoldWhileBuilding) {
    planFlush(session);
    return;
  }
  std::vector<std::string> names(session.unsent.begin(), session.unsent.end());
  session.unsent.clear();
  tell(session, names);
}

void BrowserSessions::dropModel(BrowserSession& session) {
  if (!session.model) return;
  // Observers come off while the model still exists, since they are removed through it.
  if (session.importingObserver)
    if (CloudSync* cloud = session.model->cloudKit()) cloud->unobserveImporting(*session.importingObserver);
  session.model->unobserve(session.observer);
  session.importingObserver.reset();
  session.model.reset();
  session.stale = false;
  if (hooks_.forget) hooks_.forget(session.id);
}

void BrowserSessions::makeRoomForSession(bool signedIn) {
  std::size_t count = 0;
  for (auto& [id, s] : sessions_) count += s->signedIn == signedIn;
  if (count < (signedIn ? kMaxSignedIn : kMaxSessions)) return;
  // Only a session of the same kind with no page open makes room: one that never came back
  // first (a one-off request), then the least recently used.
  BrowserSession* evict = nullptr;
  for (auto& [id, s] : sessions_) {
    if (s->signedIn != signedIn || !s->streams.empty()) continue;
    // false sorts before true, so a session that never returned and was used at 100 goes before a
    // returned one used at 50. If all have pages open, none goes and the count passes the limit.
    if (!evict || std::pair(s->returned, s->lastUsed) < std::pair(evict->returned, evict->lastUsed)) evict = s.get();
  }
  if (evict) remove(std::string(evict->id));
}

// Takes only the model, not the session, which builds a new one on its next use. keep and sessions
// with an open page are passed over.
void BrowserSessions::makeRoomForModel(const BrowserSession& keep) {
  if (modelCount() < kMaxModels) return;
  BrowserSession* oldest = nullptr;
  for (auto& [id, s] : sessions_)
    if (s.get() != &keep && s->model && s->streams.empty() && (!oldest || s->lastUsed < oldest->lastUsed))
      oldest = s.get();
  if (oldest) dropModel(*oldest);
}

}  // namespace brellow::web
