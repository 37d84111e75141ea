/*
 * Fills the value sets for the app's frame, onboarding, login, error and reopening pages, and
 * wraps rendered templates as responses. Fixed wording is given as a key and looked up through
 * `t`, while messages, paths and numbers arrive finished and go in through `text` unchanged. The
 * full pages also carry the shared alert texts. Refusals from the screens' handlers end here, as
 * the error page with status 400.
 */
#include "screens/pages.h"

#include "platform/strings.h"
#include "screens/access_token.h"

namespace brellow::web {
namespace {

TemplateData t(std::string_view key) { return text(localized(key)); }

// The icon's name becomes part of the key: "Bolt" sets `iconBolt` to true. A new name therefore
// needs a template that knows that key.
TemplateData feature(std::string icon, std::string_view title, std::string_view line) {
  TemplateData d;
  d.set("icon" + icon, true);
  d.set("title", t(title));
  d.set("line", t(line));
  return d;
}

// An empty `chosen` equals no value, so before a choice is made neither option is marked as
// selected.
TemplateData option(int value, std::string_view title, std::string_view line, const std::optional<int>& chosen) {
  TemplateData d;
  d.set("value", text(std::to_string(value)));
  d.set("title", t(title));
  d.set("line", t(line));
  d.set("selected", chosen == value);
  return d;
}

TemplateData menuItem(std::string icon, std::string_view title, bool dividerBefore, std::string href = "") {
  TemplateData d;
  // Must be read before the next line moves the string out of `href`.
  d.set("hasHref", !href.empty());
  d.set("href", text(std::move(href)));
  d.set("icon" + icon, true);
  d.set("title", t(title));
  d.set("dividerBefore", dividerBefore);
  return d;
}

// The page's own words for a request that is refused without a message, or never answered.
TemplateData alertTexts() {
  TemplateData d;
  d.set("unreachable", t("Brellow cannot be reached. Check that it is still running, then try again."));
  d.set("refused", t("That was not accepted. Reload the page and try again."));
  d.set("failed", t("Something went wrong. Try again."));
  return d;
}

// `type` is a fixed word that is not translated, unlike the title, so it stays the same in every
// language.
TemplateData newEntryItem(std::string type, std::string icon, std::string_view key) {
  TemplateData d;
  d.set("type", text(std::move(type)));
  d.set("icon" + icon, true);
  d.set("title", t(key));
  return d;
}

}  // namespace

// The two options carry the layout numbers 0 and 1, and the stored layout is compared with these,
// so they must keep their meaning if the order on the page changes.
TemplateData onboardingData(const std::optional<int>& preferredLayout) {
  TemplateData d;
  d.set("appName", t("Brellow"));
  d.set("alertTexts", alertTexts());
  d.set("tagline", t("Own your month."));
  TemplateList features;
  features.push_back(feature("Bolt", "Lightweight & Fast", "App size is only 6 MB."));
  features.push_back(feature("Cloud", "Cloud Data Storing", "No extra registration is needed."));
  features.push_back(feature("Lock", "Respects Privacy", "No trackers & ads."));
  d.set("features", features);
  d.set("trackHeader", t("What do you want to track"));
  d.set("trackFooter", t("You can change this from settings later."));
  TemplateList options;
  options.push_back(option(0, "Transactions", "Expense & income.", preferredLayout));
  options.push_back(option(1, "Transactions & Accounts", "Expense, income, & balance.", preferredLayout));
  d.set("options", options);
  d.set("chosen", preferredLayout.has_value());
  // Tests whether a layout is present, not its number: layout 0 counts as chosen and gives "Get
  // Started".
  d.set("button", t(preferredLayout ? "Get Started" : "Select an Option to Continue"));
  return d;
}

// Leaves out the home screen's content and the floating bar, which has its own values in fabData.
// Each call draws a new `page` value, so two loads of the same address are told apart.
TemplateData rootData(AppViewModel& /*vm*/, const std::string& streamPosition) {
  TemplateData d;
  d.set("appName", t("Brellow"));
  d.set("alertTexts", alertTexts());
  d.set("since", text(streamPosition));
  // This page load, for its requests and its stream: a change it asks for comes back with the
  // answer, not again through the stream.
  d.set("page", text(randomHex(8)));
  d.set("menuLabel", t("Menu"));
  TemplateList menu;
  menu.push_back(menuItem("Search", "Search", false, "/search"));
  menu.push_back(menuItem("Recurring", "Recurrings", false, "/recurrings"));
  menu.push_back(menuItem("Calculator", "Budget", false, "/budget"));
  menu.push_back(menuItem("Gear", "Settings", true, "/settings"));
  d.set("menu", menu);
  d.set("sheetTitle", t("New Transaction"));
  d.set("closeLabel", t("Close"));
  return d;
}

// The labels and items are filled in even when `show` is false. Transfer is offered only while
// accounts are in use.
TemplateData fabData(AppViewModel& vm) {
  TemplateData d;
  d.set("show", vm.showFAB());
  d.set("label", t("New transaction"));
  d.set("menuLabel", t("New transaction of a type"));
  TemplateList items;
  items.push_back(newEntryItem("expense", "Minus", "Expense Single"));
  items.push_back(newEntryItem("income", "Plus", "Income Single"));
  if (vm.prefs().useAccounts()) items.push_back(newEntryItem("transfer", "Transfer", "Transfer Single"));
  d.set("items", items);
  return d;
}

// Only `open` depends on the model; the texts are always present, so the closed dialog has its
// wording too.
TemplateData confirmationData(const AppViewModel& vm) {
  TemplateData d;
  d.set("open", vm.showDeleteConfirmation());
  d.set("title", t("Do you want to delete this transaction?"));
  d.set("delete", t("Delete Transaction"));
  d.set("cancel", t("Cancel"));
  return d;
}

// An empty message means a login form without a notice. Any other is shown as given, so the caller
// must pass it already translated.
TemplateData loginData(const std::string& message) {
  TemplateData d;
  d.set("appName", t("Brellow"));
  d.set("alertTexts", alertTexts());
  d.set("title", t("Sign In"));
  d.set("prompt", t("Enter the access token that the server printed when it first started."));
  d.set("tokenLabel", t("Access token"));
  d.set("button", t("Sign In"));
  d.set("hasMessage", !message.empty());
  d.set("message", text(message));
  return d;
}

// `status` is only the number shown on the page. The response's own status is set separately in
// renderedResponse, and the caller has to keep the two equal.
TemplateData errorData(int status, const std::string& message) {
  TemplateData d;
  d.set("appName", t("Brellow"));
  d.set("alertTexts", alertTexts());
  d.set("status", text(std::to_string(status)));
  d.set("message", text(message));
  d.set("back", t("Back to Brellow"));
  return d;
}

TemplateData reopenData(const std::string& path) {
  TemplateData d;
  d.set("appName", t("Brellow"));
  d.set("alertTexts", alertTexts());
  d.set("message", t("Opening Brellow…"));
  d.set("path", text(path));
  d.set("open", t("Open Brellow"));
  return d;
}

// Sets only status and body, leaving the content type at WebResponse's default. Handlers that
// answer without a body build their response themselves.
WebResponse renderedResponse(const Templates& templates, std::string_view name, const TemplateData& data, int status) {
  WebResponse r;
  r.status = status;
  r.body = templates.render(name, data);
  return r;
}

WebResponse refusedResponse(const Templates& templates, const std::string& message) {
  // 400 is passed twice, once for the page's text and once for the response's status.
  return renderedResponse(templates, "error", errorData(400, message), 400);
}

}  // namespace brellow::web
