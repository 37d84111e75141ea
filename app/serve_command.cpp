// serve: the app in the browser.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "commands.h"
#include "currencies/currency_rates.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "records/container.h"
#include "screens/access_token.h"
#include "screens/language_settings.h"
#include "screens/templates.h"
#include "screens/web_app.h"
#include "server/static_files.h"
#include "server/store_watch.h"
#include "server/sync_endpoint.h"
#include "server/web_server.h"
#include "sync/background_sync.h"
#include "sync/cloud_mirror.h"
#include "sync/hubs.h"
#include "sync/local_only_cloud.h"
#include "sync/pg_hub.h"
#include "sync/store_hub.h"

namespace brellow::cli {
namespace {

using namespace std::chrono_literals;

// Host and port stay empty when not given and then fall back to the settings. Public hosts work
// differently: those given here are added to the ones in the settings.
struct ServeOptions {
  std::optional<std::string> host;
  std::optional<int> port;
  std::vector<std::string> publicHosts;
  bool device = false;
};

// The link names the running binary, wherever it was started from. When it cannot be read the path
// is empty, and the search for the assets starts from that.
std::filesystem::path executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::string lower(std::string s) {
  // The cast comes first because std::tolower is undefined for a negative char other than EOF,
  // which a byte above 127 can be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string urlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// SIGINT and SIGTERM end the loop of the main thread; SIGUSR1 only releases the waiter.
class SignalWaiter {
 public:
  explicit SignalWaiter(MainQueue& queue) {
    thread_ = std::thread([this, &queue] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set(), &sig) != 0) continue;
        // A SIGUSR1 that arrives before the destructor has set done_ matches neither test, and the
        // loop goes back to waiting.
        if (sig == SIGUSR1 && done_) return;
        if (sig == SIGINT || sig == SIGTERM) queue.stop();
      }
    });
  }
  ~SignalWaiter() {
    // Set before the signal is sent: a waiter that woke and still read false would return to
    // sigwait, and the join below would not end.
    done_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }
  // Every thread started after this inherits the mask, so only the waiter takes the signals.
  static void block() { pthread_sigmask(SIG_BLOCK, &set(), nullptr); }

 private:
  // One set serves both the mask and sigwait, so the signals waited for are exactly those blocked.
  // A signal added here also needs a branch in the waiter's loop.
  static sigset_t& set() {
    static sigset_t s = [] {
      sigset_t x;
      sigemptyset(&x);
      sigaddset(&x, SIGINT);
      sigaddset(&x, SIGTERM);
      sigaddset(&x, SIGUSR1);
      return x;
    }();
    return s;
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The server's hub file and its own store's mirror of it, made once.
class OwnHub {
 public:
  OwnHub(Container& container, std::filesystem::path folder, std::function<void()> started)
      : container_(container), folder_(std::move(folder)), onStart_(std::move(started)) {}
  // The first call that succeeds makes the hub, and later ones return the same one. The lock is
  // held throughout, so devices asking at the same moment wait for one set-up. hub_ is assigned
  // after the mirror and its background rounds exist, so a StoreError on the way leaves it empty
  // and the next call tries again.
  CloudHubPtr start() {
    std::lock_guard lock(mutex_);
    if (hub_) return hub_;
    try {
      auto hub = std::make_shared<StoreHub>(folder_ / kHubFileName, CloudMirror::schemasOf(container_));
      mirror_ = std::make_shared<CloudMirror>(container_, hub);
      // Its records are in the hub before the first device asks for them.
      try {
        mirror_->syncOnce();
      } catch (const CloudError&) {
        // Logged; the background rounds try again.
      }
      syncing_.emplace(mirror_);
      hub_ = hub;
      onStart_();
    } catch (const StoreError& e) {
      throw CloudError(e.what());
    }
    return hub_;
  }
  // Ends the background rounds, and does nothing if there were none. hub_ stays set, so a start()
  // after this returns the hub without beginning the rounds again.
  void stop() {
    std::lock_guard lock(mutex_);
    syncing_.reset();
  }

 private:
  Container& container_;
  std::filesystem::path folder_;
  std::mutex mutex_;
  CloudHubPtr hub_;
  std::shared_ptr<CloudMirror> mirror_;
  std::optional<BackgroundSync> syncing_;
  std::function<void()> onStart_;
};

// The daily rate update of the server's own store once it is mirrored, looked at every hour:
// the devices take the rates from there.
class ServerRates {
 public:
  ServerRates(Runtime& runtime, Container& container, Preferences& preferences, const Settings& settings)
      : runtime_(runtime), container_(container), prefs_(preferences), rates_(RatesService::fromSettings(settings)) {}
  // Queued tasks hold a weak pointer to this flag, so one that runs later finds it false or gone
  // and leaves the object alone.
  ~ServerRates() { *alive_ = false; }

  // Any thread; from then on every hour.
  void start() {
    std::weak_ptr<bool> alive = alive_;
    runtime_.post([this, alive] {
      // started_ is touched nowhere but in this task, so the calls made for the mirror or for the
      // own hub lead to a single hourly chain.
      if (auto on = alive.lock(); on && *on && !started_) {
        started_ = true;
        tick();
      }
    });
  }

 private:
  void tick() {
    // The background task gets copies and a pointer to the container instead of `this`, so it can
    // outlast this object. The container has to outlive the task.
    CurrencyRatesManager rates = rates_;
    Container* container = &container_;
    AppPreferences prefs = prefs_;
    runtime_.background([rates, container, prefs](const CancelToken&) mutable -> Closure {
      rates.updateRatesIfNeeded(*container, prefs);
      return {};
    });
    std::weak_ptr<bool> alive = alive_;
    // Each tick queues the next one, without waiting for the background update to finish.
    runtime_.postAfter(std::chrono::hours(1), [this, alive] {
      if (auto on = alive.lock(); on && *on) tick();
    });
  }

  Runtime& runtime_;
  Container& container_;
  AppPreferences prefs_;
  CurrencyRatesManager rates_;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void serve(Session& session, const ServeOptions& options) {
  const Settings& settings = session.settings();
  // The language the user chose in the app, unless the command line fixes it.
  web::applyStoredLanguage(session.preferences(), session.options().locale.has_value(),
                           session.options().timeZone.has_value());
  const std::string host = options.host.value_or(settings.host);
  const int port = options.port.value_or(settings.port);
  web::HostPolicy policy{.loopbackOnly = web::isLoopbackAddress(host)};
  // Host names do not depend on case, so the names from both sources are brought to lower case
  // before they join the policy.
  for (const auto& name : options.publicHosts) policy.publicHosts.push_back(lower(name));
  for (const auto& name : settings.publicHosts) policy.publicHosts.push_back(lower(name));
  const bool remote = !policy.loopbackOnly || !policy.publicHosts.empty();

  auto root = web::findWebRoot(executablePath());
  if (!root) throw CommandError("the web assets are missing: build with scripts/build.sh or set BRELLOW_WEB_ROOT");
  web::Templates templates = web::Templates::load(*root / "templates");
  web::StaticFiles files = web::StaticFiles::load(*root / "static", {"css/bundle.css", "js/bundle.js"});
  // The addresses have to be taken here, as `files` is moved into the server further down.
  templates.useAssets(files.addresses());
  std::optional<web::DeviceFiles> device;
  if (options.device) {
    auto folder = web::findDeviceRoot(executablePath(), *root);
    if (!folder)
      throw CommandError(
          "the in-browser device is missing: build it with scripts/build-wasm.sh or set BRELLOW_DEVICE_ROOT");
    try {
      device = web::DeviceFiles::load(*folder, files);
    } catch (const std::runtime_error& e) {
      throw CommandError(std::string("the in-browser device cannot be served: ") + e.what());
    }
  }

  std::unique_ptr<Container> container;
  try {
    container = openStore(session.dataFolder() / "store.sqlite");
  } catch (const std::exception& e) {
    std::cerr << "Could not create ModelContainer: " << e.what() << std::endl;
    throw ExitStatus(1);
  }

  std::optional<web::AccessToken> token;
  if (remote) token = web::loadOrCreateAccessToken(session.dataFolder());

  // Has to come before the runtime, the mirror and the server: in a thread started earlier the
  // signals would stay unblocked, and a SIGINT taken there would end the process at once, without
  // the orderly stop below.
  SignalWaiter::block();
  RealRuntime runtime;
  LocalOnlyCloud local;
  std::shared_ptr<CloudMirror> mirror;
  if (settings.cloud)
    mirror = std::make_shared<CloudMirror>(*container, configuredHub(settings, *container, session.dataFolder()));
  CloudDatabase& cloud = mirror ? static_cast<CloudDatabase&>(*mirror) : local;
  web::WebApp app({*container, session.preferences(), runtime, settings, std::move(templates), cloud,
                   token ? std::optional<std::string>(token->value) : std::nullopt, mirror});
  web::StoreWatch watch(runtime.mainQueue(), container->path(), [&app] { app.storeChanged(); });
  watch.start();
  // Holds itself by reference to queue its next run, so it has to be a named local that stays in
  // place while the main queue runs. The first sweep comes after 60 seconds, not at the start.
  std::function<void()> sweep = [&] {
    app.sweep();
    runtime.postAfter(60s, sweep);
  };
  runtime.postAfter(60s, sweep);

  // The hub of the devices that sync here: the database when there is one, else the hub file,
  // with this server's own store as one of its devices from the first device's first request.
  // A mirrored server fetches the rates for every device: its app id never leaves it.
  ServerRates rates(runtime, *container, session.preferences(), settings);
  if (mirror) rates.start();
  OwnHub own{*container, session.dataFolder(), [&rates] { rates.start(); }};
  web::SyncEndpoint endpoint({
      .hub = [&]() -> CloudHubPtr {
        // Tested before the plain cloud case, which would otherwise accept it. The database hub is
        // made anew on each call, while own.start() keeps handing out the same one.
        if (settings.cloud && settings.cloud->isHub)
          throw CloudError("this server syncs with another server: its devices sync there");
        if (settings.cloud) return std::make_shared<PgHub>(*settings.cloud, CloudMirror::schemasOf(*container));
        return own.start();
      },
      .devices = std::make_shared<DeviceRegistry>(session.dataFolder() / kDevicesFileName),
      .schemas = CloudMirror::schemasOf(*container),
      .accessToken = token ? std::optional<std::string>(token->value) : std::nullopt,
      .budget = {},
  });
  // A hub file left by an earlier start brings the hub up at once, so its rounds and the rates do
  // not wait for a request. Without the file nothing is created until a device asks.
  if (!settings.cloud && std::filesystem::exists(session.dataFolder() / kHubFileName)) own.start();

  web::WebServer server(runtime, app, std::move(files), policy, std::move(device), &endpoint);
  // With port 0 the system picks a free port, so the address printed below uses the number
  // returned here and not the one asked for.
  const int bound = server.bind(host, port);
  // A Ctrl+C during the set-up has stayed pending since block() and is taken as soon as this
  // waiter runs.
  SignalWaiter signals(runtime.mainQueue());

  std::cout << "Brellow is running at http://" << urlHost(host) << ":" << bound << "/" << std::endl;
  if (remote) {
    std::cout << "This server speaks plain HTTP: on a network, put it behind a TLS reverse proxy (see docs/web.md)."
              << std::endl;
    // `token` is set whenever `remote` is, so it can be read here without a test.
    if (token->created)
      std::cout << "Access token (shown only this once; also kept in the data folder as access-token): " << token->value
                << std::endl;
    else
      std::cout << "Sign in with the access token kept in the data folder as access-token." << std::endl;
  }
  std::cout << "Press Ctrl+C to stop." << std::endl;
  // Pages update through the store watch when a round brings changes.
  std::optional<BackgroundSync> syncing;
  if (mirror) {
    std::cout << "Syncing with the cloud database " << settings.cloud->database << " on " << settings.cloud->host << "."
              << std::endl;
    syncing.emplace(mirror);
  }

  std::atomic<bool> listening{true};
  std::thread listener([&] {
    server.listen();
    // Cleared before the post: the main thread wakes on the post and has to read false then, or it
    // would go back to waiting.
    listening = false;
    runtime.post([] {});  // wakes the main thread
  });
  // Blocks until the waiter stops the queue; everything below is the shutdown.
  runtime.mainQueue().run();

  // Stop taking requests, but keep the main queue going for those already waiting on it.
  app.closeStreams();
  server.stop();
  while (listening && runtime.mainQueue().waitForWork()) runtime.mainQueue().runReady();
  listener.join();
  runtime.runUntilIdle();  // the work already started (saves, refreshes) finishes
  // At most one of these two has rounds to end: the mirror exists only with a cloud in the
  // settings, and the own hub starts only without one.
  syncing.reset();
  own.stop();
  std::cout << "Brellow stopped." << std::endl;
}

}  // namespace

void addServeCommand(CLI::App& app, const ActionSink& sink) {
  auto* cmd = app.add_subcommand("serve", "the app in the browser (default http://127.0.0.1:8080/)");
  // The parser writes into these fields after this function has returned. The action's copy of the
  // pointer keeps them alive until then.
  auto options = std::make_shared<ServeOptions>();
  cmd->add_option("--host", options->host, "address to listen on (default from config.json, else 127.0.0.1)");
  cmd->add_option("--port", options->port, "port to listen on, 0 for any free one (default 8080)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--public-host", options->publicHosts,
                  "a host name a reverse proxy forwards for; browsers using it need the access token");
  cmd->add_flag("--device", options->device,
                "serve the app as a device of its own in the browser at / (its store in the browser)");
  sink(cmd, [options](Session& session) { serve(session, *options); });
}

}  // namespace brellow::cli
