/*
 * Answers the web app's requests. The constructor fills the route table; begin then settles login
 * and session, finds the route and runs its handler, and end adds what depends on the finished
 * work: the names of changed states and the content tag. handle does both in one go. Pages are
 * built from a view model and rendered by the shared templates. Beside this runs the first start,
 * which asks the cloud for existing records and seeds the defaults when the cloud holds none or
 * the user goes on offline.
 */
#include "screens/web_app.h"

#include <algorithm>

#include "assembly/app_assembly.h"
#include "assembly/first_start.h"
#include "assembly/state_api.h"
#include "editing/input_rules.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/migration_manager.h"
#include "records/sample_data.h"
#include "screens/balance_page.h"
#include "screens/balance_routes.h"
#include "screens/currencies_screen.h"
#include "screens/feedback_mail.h"
#include "screens/insights_page.h"
#include "screens/insights_routes.h"
#include "screens/list_screens.h"
#include "screens/pages.h"
#include "screens/record_screens.h"

namespace brellow::web {
namespace {

// The longest token field, in bytes, that login looks at; a longer one is refused before any
// comparison.
constexpr std::size_t kMaxTokenField = 256;

// Fills the first "%@" only; a text without one comes back unchanged. With "30", "Try again in %@
// seconds." becomes "Try again in 30 seconds."
std::string replacePlaceholder(std::string text, const std::string& value) {
  auto at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Writes compact JSON. Invalid UTF-8 in a value is replaced instead of making dump throw, so one
// bad text cannot cost the whole answer.
WebResponse json(int status, const Json& body) {
  WebResponse r;
  r.status = status;
  r.contentType = "application/json; charset=utf-8";
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

// Tells the page there is nothing to swap in: htmx leaves its target as it is on a 204.
WebResponse noContent() {
  WebResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

// A missing parameter gives nothing, an empty one gives an empty string; callers that need a value
// must check for both.
std::optional<std::string> param(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  if (it == request.params.end()) return std::nullopt;
  return it->second;
}

// A text shorter than the prefix is no error: substr stops at the end and the comparison fails.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A tag of an answer's bytes (64-bit FNV-1a, hex), to tell an unchanged region by.
std::string contentTag(std::string_view body) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : body) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills the digits from the right, four bits at a time, so leading zeros stay and the tag is
  // always 16 characters long: 0x2f ends in "2f" after fourteen zeros.
  for (int i = 15; i >= 0; --i, h >>= 4) out[std::size_t(i)] = kHex[h & 0xf];
  return out;
}

}  // namespace

// The outcome of resolveSession. A null session means the request may not go on; `fresh` means
// this request made the session, so its answer must carry the cookie.
struct WebApp::Resolved {
  BrowserSession* session = nullptr;
  bool fresh = false;
};

// The hooks given to the sessions capture this object and read its members when they are called,
// not now. That is why rates_ may be filled in the body, after the hooks were made. The event
// wrapper exists only when the caller passed cloud events, so each use of it tests for null.
WebApp::WebApp(Dependencies deps)
    : container_(deps.container),
      preferences_(deps.preferences),
      prefs_(deps.preferences),
      runtime_(deps.runtime),
      settings_(deps.settings),
      templates_(std::move(deps.templates)),
      cloud_(deps.cloud),
      cloudEvents_(deps.cloudEvents ? std::make_shared<FirstStartEvents>(std::move(deps.cloudEvents)) : nullptr),
      accessToken_(std::move(deps.accessToken)),
      sessions_(BrowserSessions::Hooks{
          .makeModel =
              [this] {
                return makeAppViewModel(container_, preferences_, runtime_, settings_, ModelContext::own, cloudEvents_);
              },
          .started =
              [this](AppViewModel& vm) {
                // Without a source of rates the start sequence gets a null pointer.
                runStartSequence(vm, rates_ ? &*rates_ : nullptr);
                vm.send(action::CheckFeedbackBanner{});
              },
          .forget =
              [this](const std::string& sessionId) {
                // These three keep state under the session's id, apart from the session itself. A
                // new screen that does the same needs its own line here, or its state outlives the
                // session.
                entry_.forget(sessionId);
                budget_.forget(sessionId);
                importScreen_.forget(sessionId);
              },
          .postAfter = [this](std::chrono::milliseconds delay,
                              std::function<void()> fn) { runtime_.postAfter(delay, std::move(fn)); },
      }) {
  if (RatesService service = RatesService::fromSettings(settings_); service.hasSource()) rates_.emplace(service);
  addRoutes();
}

WebApp::~WebApp() = default;

// Runs both halves with no wait between them. A caller that wants to wait for the model's work
// calls begin, asks isSettled and then calls end.
WebResponse WebApp::handle(const WebRequest& request) {
  WebResponse response = begin(request);
  end(request, response);
  return response;
}

// An answer without a session, such as the login page, has nothing to wait for. A session that has
// gone meanwhile counts as settled too, so a waiting caller is not held up for good.
bool WebApp::isSettled(const WebResponse& begun) const {
  if (begun.answeringFor.empty()) return true;
  const BrowserSession* session = sessions_.peek(begun.answeringFor);
  return !session || sessions_.isSettled(*session);
}

// Completes an answer from begin. The changed names are collected before the tag is made, and the
// session is looked up again by its id, because it may have gone since begin.
void WebApp::end(const WebRequest& request, WebResponse& begun) {
  // A change made by any browser may show in the model that first requests share.
  if (request.method == "POST") sessions_.firstLookIsStale();
  if (!begun.answeringFor.empty()) {
    if (BrowserSession* session = sessions_.peek(begun.answeringFor)) {
      const std::vector<std::string> changed = sessions_.endAnswer(*session, request.page);
      // The page that asked refreshes what changed itself; a new page shows it already.
      if (request.htmx && !changed.empty()) {
        // Joins the names with single spaces, as in "balance showFAB".
        std::string names;
        for (const auto& n : changed) names += (names.empty() ? "" : " ") + n;
        begun.headers.emplace_back("X-Brellow-Changed", names);
      }
    }
    // The answer now belongs to no session: isSettled says yes to it from here on.
    begun.answeringFor.clear();
  }
  // A region asked again that would show what it shows is told so, and keeps its elements.
  if (request.htmx && request.method == "GET" && begun.status == 200 && !begun.body.empty()) {
    const std::string etag = contentTag(begun.body);
    // The page sent the tag of what it shows. When it equals the new one, the body is dropped and
    // a 204 goes out; the tag header is sent in both cases.
    if (request.shown == etag) {
      begun.status = 204;
      begun.body.clear();
      begun.contentType.clear();
    }
    begun.headers.emplace_back("X-Brellow-ETag", etag);
  }
}

// Does the first half of a request. The login address comes first because it must work without a
// session. Every other path needs one, and only then is a route looked up, so a stranger does not
// learn which addresses exist.
WebResponse WebApp::begin(const WebRequest& request) {
  const std::string& path = request.path;
  const bool post = request.method == "POST";
  if (path == "/login") return post ? login(request) : loginPage(request, 200, "");

  Resolved resolved = resolveSession(request, true);
  if (!resolved.session) return withoutSession(request);
  BrowserSession& session = *resolved.session;
  // Opens the bookkeeping that endAnswer closes; end finds the session again through answeringFor,
  // set below.
  sessions_.beginAnswer(session);
  // A browser's first request costs a page, not a model: its own model comes with its next.
  auto shownModel = [&]() -> AppViewModel& {
    // A new browser reads from a model shared with other first requests. A handler that changes
    // something for its session must therefore take the session's own model.
    if (!resolved.fresh || session.model) return sessions_.model(session);
    AppViewModel& shared = sessions_.firstLookModel();
    // Its preferences may have changed elsewhere meanwhile (the review date, for one).
    shared.send(action::CheckFeedbackBanner{});
    return shared;
  };
  // Both models are passed as functions, so a handler that needs none does not cause one to be
  // built.
  const RouteCall call{request, session, session.id, [&]() -> AppViewModel& { return sessions_.model(session); },
                       shownModel};
  auto route = [&]() -> WebResponse {
    // A lookup has three outcomes: a handler to run, an address known for other methods only (405
    // with those methods in Allow), or an unknown address, which is a 404 in JSON below "/api/"
    // and a page elsewhere.
    const RouteTable::Found found = routes_.find(request.method, path);
    if (found.handler) return (*found.handler)(call);
    if (!found.allowed.empty()) {
      WebResponse r = errorPage(405, localized("This address does not take that kind of request."));
      r.headers.emplace_back("Allow", found.allowed);
      return r;
    }
    if (startsWith(path, "/api/")) return json(404, {{"error", "unknown address"}});
    return errorPage(404, localized("There is no such page."));
  };
  WebResponse response = route();
  response.answeringFor = session.id;
  // Only a POST asks for its work to settle before the answer is completed.
  response.settleFirst = post;
  return resolved.fresh ? withSession(request, std::move(response), session) : response;
}

// Finds the request's session or, with `create`, makes one for a local browser. A remote browser
// never gets one here: its session comes from login alone.
WebApp::Resolved WebApp::resolveSession(const WebRequest& request, bool create) {
  Resolved out;
  if (request.sessionId) out.session = sessions_.find(*request.sessionId, now());
  // A session made for a local browser is no key for a remote one.
  if (out.session && request.access != HostAccess::local && !out.session->signedIn) out.session = nullptr;
  // The fetch details must permit it as well, so not every request that reaches a local address
  // starts a session. The new one is not signed in.
  if (!out.session && create && request.access == HostAccess::local && mayStartSession(request.fetch)) {
    out.session = &sessions_.create(false, now());
    out.fresh = true;
  }
  return out;
}

// A session that a local browser got without the token gives false, though it exists.
bool WebApp::isSignedIn(const std::optional<std::string>& sessionId) {
  if (!sessionId) return false;
  const BrowserSession* session = sessions_.find(*sessionId, now());
  return session && session->signedIn;
}

// Chooses the refusal by who asks: a remote browser is sent to sign in, a page opened by
// navigation gets a page that opens itself again, and the app's own calls get a 401 in a form they
// can use.
WebResponse WebApp::withoutSession(const WebRequest& request) const {
  if (request.access != HostAccess::local) return unauthorized(request);
  if (request.fetch.mode == "navigate" && request.method == "GET") {
    // A link followed from another site: the page opens itself again, now as the app's own.
    WebResponse r = page("reopen", reopenData(request.path));
    r.status = 200;
    return r;
  }
  // One of the app's own pages whose session the server no longer knows (it restarted, or the
  // session expired): the page loads again and gets a new one.
  if (startsWith(request.path, "/api/")) return json(401, {{"error", localized("Open Brellow's page first.")}});
  WebResponse r;
  r.status = 401;
  r.contentType = "text/plain; charset=utf-8";
  r.body = localized("This page is out of date. Reload it.") + "\n";
  // Makes htmx reload the whole page instead of swapping the message into it.
  if (request.htmx) r.headers.emplace_back("HX-Refresh", "true");
  return r;
}

WebResponse WebApp::withSession(const WebRequest& request, WebResponse response, const BrowserSession& session) const {
  // Rounds up to whole seconds, so 1.2 s left gives 2. A time already past would be negative and
  // is raised to 0, which makes the browser drop the cookie.
  auto maxAge = std::chrono::ceil<std::chrono::seconds>(session.expiresAt - now()).count();
  std::string cookie = std::string(kSessionCookie) + "=" + session.id +
                       "; Path=/; Max-Age=" + std::to_string(std::max<long long>(maxAge, 0)) +
                       "; HttpOnly; SameSite=Strict";
  // Set only for a secure request, since browsers may refuse a Secure cookie that arrives over
  // plain HTTP.
  if (request.secure) cookie += "; Secure";
  response.headers.emplace_back("Set-Cookie", cookie);
  return response;
}

// Scripts and the event stream get JSON, as they cannot use a form. Others get the login page with
// status 401, which also keeps loginPage from redirecting.
WebResponse WebApp::unauthorized(const WebRequest& request) const {
  if (startsWith(request.path, "/api/") || request.path == "/events")
    return json(401, {{"error", localized("Sign in with the access token first.")}});
  WebResponse r = loginPage(request, 401, "");
  // Without this htmx could put the login page inside a region of the old one; the header moves
  // the whole window.
  if (request.htmx) r.headers.emplace_back("HX-Redirect", "/login");
  return r;
}

WebResponse WebApp::page(const std::string& templateName, TemplateData data) const {
  WebResponse r;
  r.body = templates_.render(templateName, data);
  return r;
}

WebResponse WebApp::errorPage(int status, const std::string& message) const {
  WebResponse r = page("error", errorData(status, message));
  r.status = status;
  return r;
}

FeedbackLinks WebApp::feedbackLinks(const WebRequest& request) const {
  FeedbackLinks links;
  links.reviewPage = settings_.storePageUrl;
  // The mail link stays unset when no address text can be built, so the page can leave it out.
  if (std::string mail = feedbackMailto(settings_, systemLine(request.userAgent, request.platformHint)); !mail.empty())
    links.mail = std::move(mail);
  return links;
}

// Builds the whole root page. The onboarding check comes before shownModel, so a browser still
// choosing its layout costs no model. The floating bar is shown before rootData and fabData read
// the model, so that both see it.
WebResponse WebApp::rootPage(const WebRequest& request, BrowserSession& session,
                             const std::function<AppViewModel&()>& shownModel) {
  if (!prefs_.isOnboarded()) return onboardingPage(request, session);
  startFirstStart();
  AppViewModel& vm = shownModel();
  // The home screen brings the floating bar back each time it appears.
  vm.send(action::ShowFloatingBar{true});
  TemplateData d = rootData(vm, sessions_.position(session));
  if (request.serverInstead)
    d.set("deviceNotice",
          text(localized("This browser cannot keep Brellow on the phone, so it shows the server's copy: it "
                         "needs the connection.")));
  // Without accounts the insights are the home screen, at "/" and "/insights" alike, and carry the
  // clock. With accounts they are a page of their own with a way back.
  const bool insightsHome = !prefs_.useAccounts();
  if (insightsHome || request.path == "/insights") {
    d.set("home", insightsData(vm, insightsSpan(prefs_, param(request, "period")), insightsHome));
    d.set("metricPicker", metricData(vm));
    if (insightsHome) d.set("clock", clockData(vm));
    if (!insightsHome) d.set("back", text(localized("Back")));
  } else {
    // A new page starts at the top of the feed, as the app does when it starts: rows paged in
    // by an earlier page are not drawn again (nor kept) for one that shows the first ones.
    const auto limit = vm.balance().rowLimit;
    // An htmx request keeps the rows already paged in, since its page is still open; only a full
    // load goes back to the first ones.
    if (!request.htmx && limit && *limit > AppViewModel::kFirstFeedRows) vm.send(action::LoadBalance{});
    d.set("home", balanceData(vm, templates_));
    d.set("picker", pickerData(vm));
  }
  d.set("fab", fabData(vm));
  d.set("confirmation", confirmationData(vm));
  d.set("sheet", entry_.sheetData(session.id, vm));
  return page("root", std::move(d));
}

// Takes the session's own model, so even a new browser gets one built here.
TemplateData WebApp::frame(const RouteCall& call) { return rootData(call.model(), sessions_.position(call.session)); }

// The frame for list screens: the plain one plus the floating button, the confirmation and the
// entry sheet. The bar is switched on first so that the data below already shows it.
TemplateData WebApp::listFrame(const RouteCall& call) {
  AppViewModel& vm = call.model();
  vm.send(action::ShowFloatingBar{true});
  TemplateData d = frame(call);
  d.set("fab", fabData(vm));
  d.set("confirmation", confirmationData(vm));
  d.set("sheet", entry_.sheetData(call.session.id, vm));
  return d;
}

// Fills the table once, from the constructor. The handlers capture this object and ask preferences
// at each call, so a changed setting takes effect without new routes. Routes added inside
// `guarded` run their guard before the handler.
void WebApp::addRoutes() {
  RouteTable& r = routes_;
  auto plainFrame = [this](const RouteCall& c) { return frame(c); };
  r.get("/", [this](const RouteCall& c) { return rootPage(c.request, c.session, c.shownModel); });
  r.get("/insights", [this](const RouteCall& c) { return rootPage(c.request, c.session, c.shownModel); });
  r.post("/onboarding/layout", [this](const RouteCall& c) { return chooseLayout(c.request, c.session); });
  r.post("/onboarding/start", [this](const RouteCall& c) { return getStarted(c.request, c.session); });
  r.post("/first-start/offline", [this](const RouteCall&) { return startOffline(); });
  r.post("/active", [this](const RouteCall& c) { return activate(c.session); });
  r.post("/entry/delete", [this](const RouteCall& c) { return deleteEntry(c.session); });
  r.post("/confirmation/dismiss", [this](const RouteCall& c) { return dismissConfirmation(c.session); });
  addBalanceRoutes(r, templates_);
  // Passed as a question, not a value, because the user can switch accounts on or off while the
  // app runs.
  addInsightsRoutes(r, templates_, [this] { return !prefs_.useAccounts(); });
  addFeedbackRoutes(r, templates_, [this](const WebRequest& request) { return feedbackLinks(request); });
  entry_.addRoutes(r);
  // The screens past the onboarding: before it, their pages go to the onboarding.
  auto pagesOnboarded = [this](bool changesToo) -> RouteTable::Guard {
    // Returning nothing lets the handler run. Before the onboarding, `changesToo` decides about
    // POST: false lets it through, true redirects it like a page.
    return [this, changesToo](const RouteCall& c) -> std::optional<WebResponse> {
      if (prefs_.isOnboarded() || (c.request.method == "POST" && !changesToo)) return std::nullopt;
      return WebResponse::redirect("/");
    };
  };
  r.guarded(pagesOnboarded(false), [&] {
    addListScreenRoutes(r, templates_, [this](const RouteCall& c) { return listFrame(c); });
    budget_.addRoutes(r, plainFrame);
  });
  r.guarded(pagesOnboarded(true), [&] {
    addRecordScreenRoutes(r, templates_, plainFrame);
    // Until a source of rates is set up, the screen works with the unset manager, so it always has
    // one to refer to.
    addCurrenciesScreenRoutes(
        r, templates_, [this]() -> const CurrencyRatesManager& { return rates_ ? *rates_ : unsetRates_; }, plainFrame);
  });
  r.guarded(
      [this](const RouteCall& c) -> std::optional<WebResponse> {
        // Before the onboarding a page goes to "/", while a POST gets an empty answer and changes
        // nothing.
        if (!prefs_.isOnboarded()) return c.request.method == "POST" ? noContent() : WebResponse::redirect("/");
        // The settings screen shown again: an import sheet left open lets its file go.
        if (c.request.path == "/settings") importScreen_.forget(c.session.id);
        return std::nullopt;
      },
      [&] {
        settingsScreen_.addRoutes(r, plainFrame);
        importScreen_.addRoutes(r, plainFrame);
        rulesScreen_.addRoutes(r, plainFrame);
      });
  // Both prefixes here are 11 characters long, so substr(11) leaves the bare name:
  // "/fragments/clock" gives "clock". Change the number along with a prefix.
  r.getUnder("/fragments/",
             [this](const RouteCall& c) { return fragment(c.request, c.session, c.request.path.substr(11)); });
  r.getUnder("/api/state/",
             [this](const RouteCall& c) { return stateJson(c.shownModel(), c.request.path.substr(11)); });
}

// The question to the cloud starts while the user is still choosing. An htmx request gets the
// inner part only, as its page has the rest.
WebResponse WebApp::onboardingPage(const WebRequest& request, BrowserSession& session) {
  startFirstStart();
  return page(request.htmx ? "onboarding-main" : "onboarding", onboardingData(session.preferredLayout));
}

// Keeps the choice twice: in the preferences for the app, and in the session so that getStarted
// knows this browser has chosen. After the onboarding it changes nothing and redirects.
WebResponse WebApp::chooseLayout(const WebRequest& request, BrowserSession& session) {
  if (prefs_.isOnboarded()) return WebResponse::redirect("/");
  auto layout = param(request, "layout");
  // Exactly "0" or "1" passes; an empty or missing value is refused with a 400.
  if (!layout || textError(*layout, "the choice") || (*layout != "0" && *layout != "1"))
    return errorPage(400, localized("Choose one of the two options."));
  session.preferredLayout = *layout == "1" ? 1 : 0;
  prefs_.setUseAccounts(*session.preferredLayout == 1);
  if (request.htmx) return onboardingPage(request, session);
  return WebResponse::redirect("/");
}

// Ends the onboarding only if this session has chosen a layout. Pressing the button twice does no
// harm: the second call only redirects.
WebResponse WebApp::getStarted(const WebRequest& /*request*/, BrowserSession& session) {
  if (!prefs_.isOnboarded()) {
    if (!session.preferredLayout) return errorPage(400, localized("Select an Option to Continue"));
    prefs_.setOnboarded(true);
  }
  return WebResponse::redirect("/");
}

// Renders one region by its name. Budget and list fragments are handed on first, and the rest must
// be in the list of names below. A new fragment needs an entry there as well as its own branch, or
// it ends in the 404.
WebResponse WebApp::fragment(const WebRequest& request, BrowserSession& session, const std::string& name) {
  const bool homeState = name == "balance" || name == kImportingState;
  const bool insightsPart = name == "insights" || name == "clock" || name == "feedback";
  if (BudgetRoutes::isFragment(name))
    return prefs_.isOnboarded() ? budget_.fragment(name, session.id, sessions_.model(session)) : noContent();
  if (isListScreenFragment(name))
    return prefs_.isOnboarded() ? listScreenFragment(request, name, sessions_.model(session), templates_) : noContent();
  if (!homeState && !insightsPart && name != "showFAB" && name != "showDeleteConfirmation" && name != "accounts" &&
      name != "sheet")
    return errorPage(404, localized("There is no such page."));
  // A page that is not the root frame shows none of them.
  if (!prefs_.isOnboarded()) return noContent();
  // Fetched only after the name and the onboarding were checked, so a refused request builds no
  // model.
  AppViewModel& vm = sessions_.model(session);
  if (name == "insights")
    return page("insights", insightsData(vm, insightsSpan(prefs_, param(request, "period")), !prefs_.useAccounts()));
  if (name == "clock") return page("insights-clock", clockData(vm));
  if (name == "feedback") return page("feedback-banner", feedbackBannerData(vm, feedbackLinks(request), false));
  if (homeState) {
    // Insights as home listens for its own fragment.
    if (!prefs_.useAccounts()) return noContent();
    return page("home", balanceData(vm, templates_));
  }
  if (name == "accounts") return prefs_.useAccounts() ? page("balance-picker", pickerData(vm)) : noContent();
  if (name == "showFAB") return page("fab", fabData(vm));
  if (name == "sheet") return entry_.sheetFragment(session.id, vm);
  // The checks above leave only "showDeleteConfirmation" for this line.
  return page("confirmation", confirmationData(vm));
}

WebResponse WebApp::stateJson(AppViewModel& vm, const std::string& name) {
  // Checked first because the result below is dereferenced and must hold a value.
  if (std::find(viewStateNames().begin(), viewStateNames().end(), name) == viewStateNames().end())
    return json(404, {{"error", "unknown state"}});
  return json(200, *viewStateJson(vm, name));
}

WebResponse WebApp::activate(BrowserSession& session) {
  sessions_.model(session).send(action::BecameActive{});
  return noContent();
}

// The request names no entry: the model knows which one is waiting for confirmation. The answer
// redraws that region from the state after the action.
WebResponse WebApp::deleteEntry(BrowserSession& session) {
  AppViewModel& vm = sessions_.model(session);
  vm.send(action::DeleteEntry{});
  return page("confirmation", confirmationData(vm));
}

WebResponse WebApp::dismissConfirmation(BrowserSession& session) {
  AppViewModel& vm = sessions_.model(session);
  vm.send(action::DismissDeleteConfirmation{});
  return page("confirmation", confirmationData(vm));
}

// With status 200 someone opened the page, and is sent on when no sign-in is needed. With an error
// status the form is always shown, so a refusal is not lost in a redirect.
WebResponse WebApp::loginPage(const WebRequest& request, int status, const std::string& message) const {
  if (status == 200 && (request.access == HostAccess::local || !accessToken_)) return WebResponse::redirect("/");
  WebResponse r = page("login", loginData(message));
  r.status = status;
  return r;
}

// Checks in a fixed order: is a token needed, is the field usable, is it right, is this client
// held back. Only a wrong token from a client that need not wait counts as a new failure.
WebResponse WebApp::login(const WebRequest& request) {
  if (!accessToken_ || request.access == HostAccess::local) return WebResponse::redirect("/");
  auto token = param(request, "token");
  if (!token || token->size() > kMaxTokenField || textError(*token, "the access token"))
    return loginPage(request, 400, localized("Enter the access token as the server printed it."));
  // The right token is never held back: the throttle slows guessing, and guessing fails anyway.
  if (secretsEqual(*token, *accessToken_)) {
    throttle_.succeeded(request.client);
    // Makes a new session, marked as signed in, even if the browser sent an older one;
    // resolveSession accepts only such sessions from a remote browser.
    BrowserSession& session = sessions_.create(true, now());
    return withSession(request, WebResponse::redirect("/"), session);
  }
  // An attempt made during the wait is answered with the seconds left, in the text and in
  // Retry-After, and is not reported as a failure.
  if (const auto wait = throttle_.waitBefore(request.client, now()); wait.count() > 0) {
    WebResponse r = loginPage(
        request, 429,
        replacePlaceholder(localized("Too many attempts. Try again in %@ seconds."), std::to_string(wait.count())));
    r.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return r;
  }
  throttle_.failed(request.client, now());
  return loginPage(request, 401, localized("That access token is not right."));
}

// Finds or makes a session as begin does, but returns a channel instead of a page. On refusal the
// channel stays unset and `refused` holds the answer, so callers must look at that case first.
WebApp::Stream WebApp::openStream(const WebRequest& request) {
  Stream out;
  Resolved resolved = resolveSession(request, true);
  if (!resolved.session) {
    // A page of a server that has restarted since loads again, as a new browser.
    out.reloadPage = request.access == HostAccess::local;
    out.refused = unauthorized(request);
    return out;
  }
  // A browser that reconnects sends the last event id it saw, while the address keeps its old
  // "since"; the header is newer and wins.
  std::string since = request.lastEventId ? *request.lastEventId : param(request, "since").value_or("");
  std::string page = param(request, "page").value_or("");
  // An overlong page name is dropped, not refused: the stream opens without one.
  if (page.size() > 64) page.clear();
  out.channel = sessions_.openStream(*resolved.session, since, std::move(page));
  out.sessionId = resolved.session->id;
  // Only the headers of this empty answer are used, to bring a new session's cookie along with the
  // stream.
  if (resolved.fresh) out.headers = withSession(request, WebResponse(), *resolved.session).headers;
  return out;
}

void WebApp::closeStream(const std::string& sessionId, const std::shared_ptr<EventChannel>& channel) {
  sessions_.closeStream(sessionId, channel);
}

void WebApp::storeChanged() { sessions_.storeChanged(); }

void WebApp::sweep() {
  sessions_.sweep(now());
  importScreen_.sweep(now());
}

void WebApp::closeStreams() { sessions_.closeAllStreams(); }

// Called whenever the onboarding or the root page is shown, but goes on once per run, because the
// flag is set before anything else. An onboarded app that is not waiting for the cloud stops here.
void WebApp::startFirstStart() {
  if (firstStartBegun_) return;
  firstStartBegun_ = true;
  // A first start that waited for the cloud goes on waiting after a restart, onboarded or not.
  if (prefs_.isOnboarded() && !firstStartWaiting(container_)) return;
  askCloudAtFirstStart(std::chrono::seconds(1));
}

// Asks in the background and acts in the closure the task returns. The task itself touches only
// the cloud pointer; the closure checks `alive` before it uses this object, which may be gone by
// then.
void WebApp::askCloudAtFirstStart(std::chrono::milliseconds pause) {
  CloudDatabase* cloud = &cloud_;
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([this, cloud, alive, pause](const CancelToken&) -> Closure {
    const CloudAnswer answer = askCloudForData(*cloud);
    return [this, alive, answer, pause] {
      // The user may have started offline while the question was out.
      if (!alive.lock() || firstStartOffline_) return;
      if (answer == CloudAnswer::unreachable) {
        // Seeding now would double the data the cloud may hold: wait, and ask again.
        setFirstStartWaiting(true);
        runtime_.postAfter(pause, [this, alive, pause] {
          // The pause doubles up to a minute: 1, 2, 4, 8, 16, 32, then 60 seconds. Going offline
          // in the meantime ends the chain.
          if (alive.lock() && !firstStartOffline_)
            askCloudAtFirstStart(std::min<std::chrono::milliseconds>(pause * 2, std::chrono::minutes(1)));
        });
        return;
      }
      // The cloud has answered, so the waiting ends whether it holds data or not.
      setFirstStartWaiting(false);
      if (answer == CloudAnswer::holdsData) {
        // The records come from the cloud with the ids the other devices know them by.
        MigrationManager::skipAssignIDs(container_.mainContext(), prefs_);
        return;
      }
      // Reached only when the cloud answered and holds no data.
      seedDefaults();
    };
  });
}

// Stores the flag so that a restart can go on waiting. "0" is written only over a stored "1", so a
// first start that never waited writes nothing. A store failure is logged and the listeners are
// still told.
void WebApp::setFirstStartWaiting(bool on) {
  try {
    if (on)
      container_.setMetadata(kFirstStartWaitingKey, "1");
    else if (container_.metadata(kFirstStartWaitingKey).value_or("") == "1")
      container_.setMetadata(kFirstStartWaitingKey, "0");
  } catch (const StoreError& e) {
    logLine(std::string("Failed saving the first start: ") + e.what());
  }
  if (cloudEvents_) cloudEvents_->setWaiting(on);
}

void WebApp::seedDefaults() {
  SampleData::seed(container_, localeCurrencyCode());
  if (rates_) {
    // The task gets its own copies of the rates and preferences. The container goes in by pointer,
    // so it must outlive the task.
    CurrencyRatesManager rates = *rates_;
    Container* container = &container_;
    AppPreferences prefs = prefs_;
    std::weak_ptr<bool> stillAlive = alive_;
    runtime_.background([rates, container, prefs, stillAlive](const CancelToken&) mutable -> Closure {
      rates.updateRatesIfNeeded(*container, prefs);
      return [stillAlive] {};
    });
  }
  // Announces the seeded records at once, without waiting for the rates.
  storeChanged();
}

// Works only while the stored flag says the first start is waiting, so a second press redirects
// without seeding again.
WebResponse WebApp::startOffline() {
  if (!firstStartWaiting(container_)) return WebResponse::redirect("/");
  // The defaults' ids come from their names: the cloud meets them instead of doubling them.
  firstStartOffline_ = true;
  // The offline mark is already set at this point, so an answer or a retry still on its way does
  // nothing when it arrives.
  setFirstStartWaiting(false);
  seedDefaults();
  return WebResponse::redirect("/");
}

}  // namespace brellow::web
