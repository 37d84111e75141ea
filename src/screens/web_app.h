#pragma once

#include <chrono>

// What the server does, on the main thread: browser sessions with their app models, the access
// token, the first start, the pages, fragments and JSON. HTTP threads call in through the main
// queue (see web_server.h).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assembly/first_start.h"
#include "core/app_view_model.h"
#include "currencies/currency_rates.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "screens/browser_sessions.h"
#include "screens/budget_routes.h"
#include "screens/category_rules_screen.h"
#include "screens/entry_routes.h"
#include "screens/feedback_banner.h"
#include "screens/import_screen.h"
#include "screens/login_throttle.h"
#include "screens/route_table.h"
#include "screens/settings_screen.h"
#include "screens/templates.h"
#include "screens/web_types.h"
#include "sync/cloud_events.h"

namespace brellow::web {

class WebApp {
 public:
  struct Dependencies {
    Container& container;
    Preferences& preferences;
    Runtime& runtime;
    const Settings& settings;
    Templates templates;
    CloudDatabase& cloud;
    // The token that remote browsers log in with; none: only local access is possible.
    std::optional<std::string> accessToken;
    // The cloud mirror's imports, heard by every model's sync monitor; none: not mirrored.
    std::shared_ptr<CloudEventSource> cloudEvents = nullptr;
  };
  explicit WebApp(Dependencies deps);
  ~WebApp();
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  // The answer to one request that is not an event stream. Main thread. What the browser's model
  // changes while its request is answered goes with the answer (X-Brellow-Changed) to the page
  // that asked, and as one event to the browser's other pages. `handle` answers at once;
  // `begin`, then `end` once `isSettled` (or when waiting has lasted long enough), lets a server
  // thread wait for the model's work to be done so that the answer carries all of it.
  WebResponse handle(const WebRequest& request);
  WebResponse begin(const WebRequest& request);
  bool isSettled(const WebResponse& begun) const;
  void end(const WebRequest& request, WebResponse& begun);

  struct Stream {
    WebResponse refused;      // the answer when there is no stream
    bool reloadPage = false;  // no stream: the page is to load again (its session is gone)
    std::shared_ptr<EventChannel> channel;
    std::string sessionId;
    std::vector<std::pair<std::string, std::string>> headers;  // for the stream's answer
  };
  // Opens the event stream of a page. Main thread.
  Stream openStream(const WebRequest& request);
  void closeStream(const std::string& sessionId, const std::shared_ptr<EventChannel>& channel);

  // The store changed from outside a model (another model's save, another process): every
  // model reloads.
  void storeChanged();
  // Drops expired sessions and idle models.
  void sweep();
  // Ends every open stream, for shutdown.
  void closeStreams();
  // Whether the session is one a browser signed in to with the access token. Main thread.
  bool isSignedIn(const std::optional<std::string>& sessionId);

  BrowserSessions& sessions() { return sessions_; }

 private:
  struct Resolved;
  Resolved resolveSession(const WebRequest& request, bool create);
  WebResponse withSession(const WebRequest& request, WebResponse response, const BrowserSession& session) const;
  WebResponse unauthorized(const WebRequest& request) const;
  WebResponse withoutSession(const WebRequest& request) const;
  WebResponse errorPage(int status, const std::string& message) const;
  WebResponse page(const std::string& templateName, TemplateData data) const;

  WebResponse rootPage(const WebRequest& request, BrowserSession& session,
                       const std::function<AppViewModel&()>& shownModel);
  void addRoutes();
  TemplateData frame(const RouteCall& call);
  TemplateData listFrame(const RouteCall& call);
  WebResponse onboardingPage(const WebRequest& request, BrowserSession& session);
  WebResponse chooseLayout(const WebRequest& request, BrowserSession& session);
  WebResponse getStarted(const WebRequest& request, BrowserSession& session);
  WebResponse fragment(const WebRequest& request, BrowserSession& session, const std::string& name);
  WebResponse stateJson(AppViewModel& vm, const std::string& name);
  WebResponse activate(BrowserSession& session);
  WebResponse deleteEntry(BrowserSession& session);
  WebResponse dismissConfirmation(BrowserSession& session);
  WebResponse loginPage(const WebRequest& request, int status, const std::string& message) const;
  WebResponse login(const WebRequest& request);

  void startFirstStart();
  FeedbackLinks feedbackLinks(const WebRequest& request) const;

  Container& container_;
  Preferences& preferences_;
  AppPreferences prefs_;
  Runtime& runtime_;
  const Settings& settings_;
  Templates templates_;
  CloudDatabase& cloud_;
  // The mirror's events with the first start's wait for the cloud; none: not mirrored.
  std::shared_ptr<FirstStartEvents> cloudEvents_;
  std::optional<std::string> accessToken_;
  std::optional<CurrencyRatesManager> rates_;
  const CurrencyRatesManager unsetRates_{RatesService::fromSettings(settings_)};
  BrowserSessions sessions_;
  LoginThrottle throttle_;
  EntryRoutes entry_{templates_};
  BudgetRoutes budget_{templates_};
  SettingsScreen settingsScreen_{{templates_, preferences_, settings_, [this] { storeChanged(); }}};
  ImportScreen importScreen_{templates_, runtime_, settingsScreen_};
  CategoryRulesScreen rulesScreen_{templates_};
  RouteTable routes_;
  bool firstStartBegun_ = false;
  // Asks the cloud whether it holds data, and again after `pause` (doubling) while it cannot be reached.
  void askCloudAtFirstStart(std::chrono::milliseconds pause);
  void setFirstStartWaiting(bool on);
  void seedDefaults();
  // "Start Offline" while the first start waits: the defaults now, and the cloud is not asked again.
  WebResponse startOffline();
  bool firstStartOffline_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brellow::web
