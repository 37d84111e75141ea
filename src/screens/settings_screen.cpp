/*
 * Draws the settings and language pages and carries out the changes posted from them. A GET goes
 * through `shown`, which first brings the model into the state the screen expects and then fills a
 * whole page with the frame. A posted switch or confirmation makes its change and gets only the
 * screen's inside back, built by the same `settingsData` as the page, so the two cannot drift
 * apart. The language form has its own path because its input can be refused. The handlers capture
 * the screen, which must outlive the route table.
 */
#include "screens/settings_screen.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/money.h"
#include "editing/danger_zone.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/locale_choices.h"
#include "platform/strings.h"
#include "screens/app_version.h"
#include "screens/feedback_mail.h"
#include "screens/language_settings.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

constexpr std::string_view kLanguagePath = "/settings/language";
// The command line's export keeps the plain file; the browser's download is most often opened
// in a spreadsheet, so there the rule starts on.
constexpr std::string_view kSafeExportKey = "exportSafeFormulas";
// The longest locale or time zone id a form may post, in bytes; 100 still passes and 101 is
// refused.
constexpr std::size_t kMaxChoice = 100;

// Takes a key, not a finished text. Names, codes and addresses go through `text` directly so that
// they are not looked up as translations.
TemplateData t(std::string_view key) { return text(localized(key)); }

// Null when the field was not sent; otherwise a pointer into the request, valid as long as the
// request is.
const std::string* param(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  return it == request.params.end() ? nullptr : &it->second;
}

// A switch posts "on" only while it is on.
bool switchedOn(const WebRequest& request) {
  // A missing field and any value other than "true" both count as off.
  const std::string* on = param(request, "on");
  return on && *on == "true";
}

TemplateData linkRow(std::string_view title, const std::string& href, bool external) {
  TemplateData d;
  d.set("title", t(title));
  d.set("href", text(href));
  d.set("external", external);
  return d;
}

// An address that is absent or empty adds no row, so an unset link simply does not show.
void addLink(TemplateList& rows, std::string_view title, const std::optional<std::string>& href) {
  if (href && !href->empty()) rows.push_back(linkRow(title, *href, true));
}

// `title` and `action` are keys to translate, while `id` and `post` are used as they are. `post`
// must be a path that `addRoutes` registers for POST.
TemplateData dialogData(std::string id, std::string_view title, std::string_view action, std::string post) {
  TemplateData d;
  d.set("id", text(std::move(id)));
  d.set("title", t(title));
  d.set("action", t(action));
  d.set("post", text(std::move(post)));
  return d;
}

// Empty while the model has no main currency, so callers need no check of their own.
std::string mainCurrencyCode(const AppViewModel& vm) {
  const auto& main = vm.currencies().currency;
  return main ? main->code : std::string();
}

}  // namespace

SettingsScreen::SettingsScreen(Dependencies deps)
    : templates_(deps.templates),
      preferences_(deps.preferences),
      settings_(deps.settings),
      languageChanged_(std::move(deps.languageChanged)) {}

WebResponse SettingsScreen::render(std::string_view name, const TemplateData& data, int status) const {
  WebResponse r;
  r.status = status;
  r.body = templates_.render(name, data);
  return r;
}

// The message is shown as given, so callers pass it already localized.
WebResponse SettingsScreen::refuse(const std::string& message) const {
  return render("error", errorData(400, message), 400);
}

// Holds everything inside the page frame, read afresh from the model and preferences at each call.
// Changes must therefore be made before it is called.
TemplateData SettingsScreen::settingsData(const WebRequest& request, AppViewModel& vm) const {
  const AppPreferences& prefs = vm.prefs();
  TemplateData d;
  d.set("screenLabel", t("Settings"));

  d.set("configurationHeader", t("Configuration"));
  d.set("currencyTitle", t("Currency"));
  d.set("currencyCode", text(mainCurrencyCode(vm)));
  d.set("displayCoinsTitle", t("Display Coins"));
  d.set("displayCoins", prefs.displayCoinsForScreens());
  d.set("categoriesTitle", t("Categories"));
  d.set("useAccountsTitle", t("Use Accounts"));
  d.set("useAccounts", prefs.useAccounts());
  d.set("accountsTitle", t("Accounts"));
  d.set("exportTitle", t("Export"));
  d.set("safeExportTitle", t("Safe for Spreadsheets"));
  // Read through `exportOptions`, so the switch shows the default too when nothing is stored yet.
  d.set("safeExport", exportOptions().safeFormulas);
  d.set("rulesTitle", t("Category Rules"));
  d.set("safeExportFooter",
        t("Safe for Spreadsheets puts a ' before a note or name that starts with =, +, - or @, so that a "
          "spreadsheet shows it instead of running it as a formula. Turn it off for a file to import into "
          "Brellow again."));
  d.set("importTitle", t("Import"));

  d.set("quickLinksHeader", t("Quick links"));
  TemplateList links;
  // The language row leads to a page of this app, so it is not external and is always there; the
  // others depend on the settings having an address.
  links.push_back(linkRow("Language", std::string(kLanguagePath), false));
  addLink(links, "Rate the App", settings_.storePageUrl);
  addLink(links, "Privacy Policy", settings_.privacyPolicyUrl);
  addLink(links, "Terms of Use", settings_.termsOfUseUrl);
  d.set("links", links);

  d.set("appInfoHeader", t("App info"));
  // The browser's own description of the system goes into the mail.
  const std::string mail = feedbackMailto(settings_, systemLine(request.userAgent, request.platformHint));
  TemplateList developer;
  // Without a mail link the developer's page takes its place, and without that address as well the
  // list stays empty.
  if (!mail.empty()) {
    TemplateData row = linkRow("Contact Developer", mail, false);
    row.set("mail", true);
    developer.push_back(row);
  } else {
    addLink(developer, "Developer", settings_.developerPageUrl);
  }
  d.set("developer", developer);
  d.set("versionTitle", t("App Version"));
  d.set("version", text(appVersion().shortVersion.value_or(localized("Unknown"))));

  d.set("dangerHeader", t("Danger zone"));
  d.set("dangerFooter",
        t("Resetting all settings erases all the transactions, and restores categories & accounts to original ones."));
  d.set("eraseTitle", t("Erase All Transactions"));
  d.set("resetTitle", t("Reset All Settings"));
  TemplateList dialogs;
  // The last argument of each dialog matches a route of `addRoutes`; change the two together.
  dialogs.push_back(dialogData("erase-dialog", "Are you sure you want to erase all transactions?",
                               "Erase All Transactions", "/settings/erase"));
  dialogs.push_back(dialogData("reset-dialog",
                               "Are you sure you want to erase all transactions and reset categories & accounts?",
                               "Reset All Settings", "/settings/reset"));
  d.set("dialogs", dialogs);
  d.set("cancel", t("Cancel"));
  return d;
}

// `frame` is a copy belonging to this call, so the page's own values can be added to it.
WebResponse SettingsScreen::settingsPage(const WebRequest& request, AppViewModel& vm, TemplateData frame) const {
  frame.set("backLabel", t("Back"));
  frame.set("backHref", text("/"));
  frame.set("pageTitle", t("Settings"));
  frame.set("settings", settingsData(request, vm));
  return render("settings", frame);
}

ExportOptions SettingsScreen::exportOptions() const {
  auto stored = preferences_.object(kSafeExportKey);
  // A missing value and a stored value of another type both give a null pointer here, and the rule
  // is then on. Only a stored false turns it off.
  const bool* on = stored ? std::get_if<bool>(&*stored) : nullptr;
  return ExportOptions{.safeFormulas = on ? *on : true};
}

// The answer to a posted change: the same values as the page, without the frame.
WebResponse SettingsScreen::content(const WebRequest& request, AppViewModel& vm) const {
  return render("settings-content", settingsData(request, vm));
}
namespace {

// The options of a list of (value, name) choices, the chosen one selected; a chosen value that is
// not among the choices still shows, first.
TemplateList choiceList(const std::vector<std::pair<std::string, std::string>>& choices, const std::string& chosen,
                        const std::string& chosenName) {
  TemplateList list;
  // Compares nothing itself; the caller says whether the option is selected.
  auto option = [&](const std::string& value, const std::string& name, bool selected) {
    TemplateData o;
    o.set("value", text(value));
    o.set("name", text(name));
    o.set("selected", selected);
    list.push_back(o);
  };
  // Without this a chosen value missing from the list would leave nothing selected. With choices
  // "de" and "fr" and "en" chosen, the list becomes "en" (selected), "de", "fr"; with "fr" chosen
  // it stays "de", "fr" (selected).
  if (std::none_of(choices.begin(), choices.end(), [&](const auto& c) { return c.first == chosen; }))
    option(chosen, chosenName, true);
  for (const auto& [value, name] : choices) option(value, name, value == chosen);
  return list;
}

}  // namespace

// Reads the locale and zone in force now, so a call made after a change shows the new ones, in the
// examples as well as in the lists.
TemplateData SettingsScreen::languageData(AppViewModel& vm) const {
  const std::string locale = currentLocaleId();
  const std::string zone = currentTimeZoneId();
  TemplateData d;
  d.set("screenLabel", t("Language and Region"));
  d.set("currentHeader", t("In Use"));
  d.set("localeTitle", t("Language and Region"));
  d.set("localeName", text(localeDisplayName(locale)));
  d.set("zoneTitle", t("Time Zone"));
  d.set("zoneName", text(zone));
  d.set("exampleHeader", t("Example"));
  d.set("moneyTitle", t("Money"));
  const auto& main = vm.currencies().currency;
  // The sample amount has thousands and cents, so it shows both separators. Without a main
  // currency the fallback code is used and the short symbol is off.
  d.set("money", text(moneyText(1234.56, main ? main->code : std::string(kFallbackCurrencyCode),
                                main && main->isShortSymbol, true)));
  d.set("dateTitle", t("Date"));
  // The skeleton names only the fields wanted; their order and punctuation are left to the locale.
  d.set("date", text(formatSkeleton(now(), "yMMMMEEEEdjmm")));
  d.set("chooseHeader", t("Choose"));
  d.set("chooseFooter", t("Money and dates follow the language and region at once, on every open page."));
  std::vector<std::pair<std::string, std::string>> locales;
  for (LocaleChoice& choice : localeChoices()) locales.emplace_back(std::move(choice.id), std::move(choice.name));
  d.set("locales", choiceList(locales, locale, localeDisplayName(locale)));
  std::vector<std::pair<std::string, std::string>> zones;
  // A zone has no separate display name here, so its id serves as both value and label.
  for (const std::string& id : timeZoneChoices()) zones.emplace_back(id, id);
  d.set("zones", choiceList(zones, zone, zone));
  return d;
}

WebResponse SettingsScreen::languagePage(AppViewModel& vm, TemplateData frame) const {
  frame.set("backLabel", t("Back"));
  frame.set("backHref", text("/settings"));
  frame.set("pageTitle", t("Language"));
  // The page uses the same "settings" template as the settings page; filling `language` instead of
  // `settings` is what sets the two apart.
  frame.set("language", languageData(vm));
  return render("settings", frame);
}

WebResponse SettingsScreen::chooseLanguage(const WebRequest& request, AppViewModel& vm) {
  const std::string* locale = param(request, "locale");
  const std::string* zone = param(request, "zone");
  // Missing and overlong values stop here, before anything reaches the preferences. Whether the
  // ids themselves are acceptable is left to the call below.
  if (!locale || !zone || locale->size() > kMaxChoice || zone->size() > kMaxChoice)
    return refuse(localized("Choose a language and region and a time zone from the lists."));
  // The `web::` is needed: inside this member the plain name would find the member itself. A
  // returned text is the reason for refusing, and then neither the callback nor the new page
  // follows.
  if (auto refused = web::chooseLanguage(preferences_, *locale, *zone)) return refuse(*refused);
  // The callback is optional, and calling an empty `std::function` would throw.
  if (languageChanged_) languageChanged_();
  return render("settings-language", languageData(vm));
}

// Sends actions to the model before drawing, so its routes pass the session's own `model()` and
// not `shownModel()`.
WebResponse SettingsScreen::shown(const WebRequest& request, AppViewModel& vm, TemplateData frame, bool language) {
  // The screen shows itself: no floating bar, the currencies read again, no import sheet left over.
  vm.send(action::ShowFloatingBar{false});
  // Sent before the page is built, because both pages read the main currency from the model.
  vm.send(action::LoadCurrencies{});
  // Only an import sheet is dismissed; a sheet of another kind stays as it is.
  if (vm.sheet() && std::holds_alternative<ContentSheet::ImportDataCase>(vm.sheet()->value))
    vm.send(action::DismissSheet{});
  if (language) return languagePage(vm, std::move(frame));
  return settingsPage(request, vm, std::move(frame));
}

// Each page route keeps its own copy of `frame` and calls it per request, so the frame's values
// are those of that call.
void SettingsScreen::addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame) {
  routes.get("/settings", [this, frame](const RouteCall& c) { return shown(c.request, c.model(), frame(c), false); });
  routes.get(std::string(kLanguagePath),
             [this, frame](const RouteCall& c) { return shown(c.request, c.model(), frame(c), true); });
  // Answers with the currency code alone, without the rest of the screen and without the actions
  // `shown` sends.
  routes.get("/settings/currency", [this](const RouteCall& c) {
    TemplateData d;
    d.set("currencyCode", text(mainCurrencyCode(c.model())));
    return render("settings-currency", d);
  });
  // A switch or a confirmation: the screen's inside follows.
  auto change = [&](std::string path, std::function<void(const RouteCall&, AppViewModel&)> what) {
    // The stored handler captures only the screen and `what`. `change` itself refers to `routes`
    // and is used only while this function runs.
    routes.post(std::move(path), [this, what = std::move(what)](const RouteCall& c) {
      AppViewModel& vm = c.model();
      // The change comes first, so the content drawn from the same model already shows it.
      what(c, vm);
      return content(c.request, vm);
    });
  };
  change("/settings/display-coins", [](const RouteCall& c, AppViewModel& vm) {
    vm.prefs().setDisplayCoins(switchedOn(c.request));
    vm.send(action::UpdateData{});
  });
  change("/settings/use-accounts", [](const RouteCall& c, AppViewModel& vm) {
    vm.prefs().setUseAccounts(switchedOn(c.request));
    // The accounts are loaded before the data is updated, after the preference has its new value.
    vm.send(action::LoadAccounts{});
    vm.send(action::UpdateData{});
  });
  // Only the stored preference changes, so no action is sent; `exportOptions` reads it again when
  // the answer is drawn.
  change("/settings/safe-export",
         [this](const RouteCall& c, AppViewModel&) { preferences_.set(kSafeExportKey, switchedOn(c.request)); });
  change("/settings/erase", [](const RouteCall&, AppViewModel& vm) {
    // The erasing works on the context directly and not through an action, so the model has to be
    // told afterwards with `UpdateData`.
    eraseAllTransactions(vm.mainContext());
    vm.send(action::UpdateData{});
  });
  change("/settings/reset", [](const RouteCall&, AppViewModel& vm) {
    resetAllSettings(vm.mainContext());
    vm.send(action::UpdateData{});
  });
  // Not made with `change`, because this post can be refused and answers with the language part
  // instead of the settings content.
  routes.post(std::string(kLanguagePath), [this](const RouteCall& c) { return chooseLanguage(c.request, c.model()); });
}

}  // namespace brellow::web
