/*
 * Answers the budget page, its two fragments and its form posts with templates rendered from the
 * model and the store. Which sheet is presented is the app model's state, while the typed amount
 * and focus live in a per-browser editor in sessions_; editorOf brings the two into line before
 * the editor is shown or changed. Posts that open or cancel answer with the sheet's slot, typed
 * amounts with a small update of the editor, and deletions with the screen's content. What a post
 * names or types is checked before the store is changed, and a refusal is a toast with status 400.
 */
#include "screens/budget_routes.h"

#include <variant>

#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "screens/budget_page.h"
#include "screens/entry_page.h"
#include "screens/pages.h"
#include "screens/record_forms.h"

namespace brellow::web {
namespace {

// Null means the field was not sent, which callers keep apart from an empty value. The pointer
// leads into the request and lives no longer than it.
const std::string* param(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  return it == request.params.end() ? nullptr : &it->second;
}

// Null both when no sheet is presented and when another kind of sheet is. The result points into
// the model's sheet, so it must not be kept across an action that replaces or dismisses that
// sheet.
const ContentSheet::BudgetCase* budgetCase(const AppViewModel& vm) {
  return vm.sheet() ? std::get_if<ContentSheet::BudgetCase>(&vm.sheet()->value) : nullptr;
}

// The expense category a post names by `id`, or why there is none.
std::variant<Category*, std::string> expenseCategory(const WebRequest& request, Context& ctx) {
  const std::string* id = param(request, "id");
  const auto uuid = id ? Uuid::parse(*id) : std::nullopt;
  if (!uuid) return localized("That is not a category's id.");
  Category* category = fetchCategory(ctx, *uuid);
  // An income category's id is refused just like an unknown one, so callers can rely on an expense
  // category.
  if (!category || category->kind() != CategoryType::expense) return localized("There is no such expense category.");
  return category;
}

}  // namespace

BudgetRoutes::BudgetRoutes(const Templates& templates) : templates_(templates) {}

// fragment() takes every name but "budget" for the sheet, so a name has to pass this check before
// it goes there.
bool BudgetRoutes::isFragment(std::string_view name) { return name == "budget" || name == "budgetSheet"; }

WebResponse BudgetRoutes::render(std::string_view name, const TemplateData& data) const {
  return renderedResponse(templates_, name, data);
}

WebResponse BudgetRoutes::refuse(const std::string& message) const {
  return renderedResponse(templates_, "entry-toast", toastData(message), 400);
}

// The model decides what is open: with no budget sheet presented the editor is dropped, and with a
// different one a new editor is loaded. While the identity matches, the same editor is returned,
// which is how a typed amount survives from one request to the next. The pointer leads into
// sessions_ and ends with the editor's reset or forget().
BudgetEditor* BudgetRoutes::editorOf(const std::string& sessionId, AppViewModel& vm) {
  Session& s = sessions_[sessionId];
  const auto* open = budgetCase(vm);
  if (!open) {
    s.editor.reset();
    return nullptr;
  }
  const std::string identity = vm.sheet()->identity();
  if (!s.editor || s.openedFor != identity) {
    // openedFor and opening change only after a successful load, so after a store error the next
    // call tries again instead of taking the old editor for the presented sheet.
    try {
      s.editor = openBudgetEditor(vm.mainContext(), open->mode);
    } catch (const StoreError& e) {
      logLine(std::string("Failed loading budget: ") + e.what());
      return nullptr;
    }
    s.openedFor = identity;
    ++s.opening;
  }
  return &*s.editor;
}

// The first opening of a sheet with identity X gives "X#1" and the next opening "X#2", so
// reopening the same sheet still yields a new key. Uses find because a lookup here must not create
// a session.
std::string BudgetRoutes::keyOf(const std::string& sessionId) const {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return "none";
  return it->second.openedFor + "#" + std::to_string(it->second.opening);
}

WebResponse BudgetRoutes::slot(const std::string& sessionId, AppViewModel& vm) {
  // Kept as its own statement: editorOf may count a new opening, and keyOf must read the count
  // after that. As arguments of one call their order would be unspecified.
  const BudgetEditor* editor = editorOf(sessionId, vm);
  return render("budget-sheet", budgetSheetData(vm, editor, keyOf(sessionId)));
}

WebResponse BudgetRoutes::content(AppViewModel& vm) { return render("budget-content", budgetContentData(vm)); }

WebResponse BudgetRoutes::page(const std::string& sessionId, AppViewModel& vm, TemplateData frame) {
  vm.send(action::ShowFloatingBar{false});
  const BudgetEditor* editor = editorOf(sessionId, vm);
  frame.set("pageTitle", text(localized("Budget")));
  frame.set("backLabel", text(localized("Back")));
  frame.set("content", budgetContentData(vm));
  frame.set("sheet", budgetSheetData(vm, editor, keyOf(sessionId)));
  frame.set("confirmTitle", text(localized("Do you want to delete the budget?")));
  frame.set("deleteBudget", text(localized("Delete Budget")));
  frame.set("cancel", text(localized("Cancel")));
  return render("budget", frame);
}

WebResponse BudgetRoutes::fragment(std::string_view name, const std::string& sessionId, AppViewModel& vm) {
  if (name == "budget") return content(vm);
  return slot(sessionId, vm);
}

// The handlers keep `this` and a copy of `frame`, so this object must outlive the route table.
void BudgetRoutes::addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame) {
  routes.get("/budget", [this, frame](const RouteCall& c) { return page(c.sessionId, c.model(), frame(c)); });
  auto add = [&](std::string path, std::function<WebResponse(const RouteCall&)> handler) {
    routes.post(std::move(path),
                readingTheStore(templates_, "budget", "The budget could not be read.", std::move(handler)));
  };
  // "Create Budget" pressed on a page that had not yet heard of a budget made elsewhere opens that
  // budget rather than a second one.
  add("/budget/create", [this](const RouteCall& c) {
    AppViewModel& vm = c.model();
    Budget* budget = fetchMonthlyBudget(vm.mainContext());
    return open(c.sessionId, vm, budget ? BudgetEditMode{MonthlyBudgetMode{budget->storeKey()}} : newBudgetMode());
  });
  add("/budget/open", [this](const RouteCall& c) {
    AppViewModel& vm = c.model();
    Budget* budget = fetchMonthlyBudget(vm.mainContext());
    if (!budget) return refuse(localized("There is no budget yet."));
    return open(c.sessionId, vm, MonthlyBudgetMode{budget->storeKey()});
  });
  add("/budget/category", [this](const RouteCall& c) { return openCategory(c.request, c.sessionId, c.model()); });
  add("/budget/amount", [this](const RouteCall& c) { return typed(c.request, c.sessionId, c.model(), false); });
  add("/budget/done", [this](const RouteCall& c) { return typed(c.request, c.sessionId, c.model(), true); });
  add("/budget/cancel", [this](const RouteCall& c) { return cancel(c.sessionId, c.model()); });
  add("/budget/delete", [this](const RouteCall& c) { return deleteBudget(c.model()); });
  add("/budget/remove", [this](const RouteCall& c) { return removeCategoryBudget(c.request, c.model()); });
}

// The editor is loaded before the sheet is presented, so a load that throws leaves no sheet
// without an editor. `mode` is moved only after that load has used it. Taking openedFor from the
// sheet now presented makes the editorOf call inside slot() keep this editor rather than load
// another.
WebResponse BudgetRoutes::open(const std::string& sessionId, AppViewModel& vm, BudgetEditMode mode) {
  Session& s = sessions_[sessionId];
  s.editor = openBudgetEditor(vm.mainContext(), mode);
  vm.send(action::PresentSheet{ContentSheet{ContentSheet::BudgetCase{std::move(mode)}}});
  s.openedFor = vm.sheet()->identity();
  ++s.opening;
  return slot(sessionId, vm);
}

WebResponse BudgetRoutes::openCategory(const WebRequest& request, const std::string& sessionId, AppViewModel& vm) {
  Context& ctx = vm.mainContext();
  auto found = expenseCategory(request, ctx);
  if (auto* why = std::get_if<std::string>(&found)) return refuse(*why);
  // No mode is taken to mean that there is no monthly budget to allocate from, hence the same
  // message as /budget/open.
  auto mode = categoryBudgetMode(ctx, vm.prefs(), std::get<Category*>(found)->id());
  if (!mode) return refuse(localized("There is no budget yet."));
  return open(sessionId, vm, std::move(*mode));
}

// Serves both /budget/amount and /budget/done. Either field may be missing, and the editor then
// keeps its own value; an empty amount is not missing, it reads as 0.
WebResponse BudgetRoutes::typed(const WebRequest& request, const std::string& sessionId, AppViewModel& vm, bool done) {
  BudgetEditor* editor = editorOf(sessionId, vm);
  if (!editor) return refuse(localized("No budget is open."));
  std::optional<double> amount;
  if (const std::string* value = param(request, "amount")) {
    auto read = readBudgetField(*value, vm.prefs().displayCoinsForScreens());
    if (auto* why = std::get_if<std::string>(&read)) return refuse(*why);
    amount = std::get<double>(read);
  }
  bool focused = editor->focused;
  if (const std::string* value = param(request, "focused")) {
    if (*value != "0" && *value != "1") return refuse(localized("The field is either focused or not."));
    focused = *value == "1";
  }
  // Assigned only after both fields were read, so a bad "focused" does not leave a new amount
  // behind in the editor.
  if (amount) editor->budgetAmount = *amount;
  editor->focused = focused;
  // Typing stops here: it changes the editor only. The store is written on "Done", whose answer is
  // rendered after the model was told to update.
  if (!done) return render("budget-editor-update", budgetEditorUpdateData(vm, *editor, false));
  budgetEditorDone(vm.mainContext(), *editor);
  vm.send(action::UpdateData{});
  return render("budget-editor-update", budgetEditorUpdateData(vm, *editor, true));
}

WebResponse BudgetRoutes::cancel(const std::string& sessionId, AppViewModel& vm) {
  // A late cancel must not close some other sheet that the model has presented since.
  if (budgetCase(vm)) vm.send(action::DismissSheet{});
  // Only the editor goes. The session entry stays with its opening count, so the next opening gets
  // a key not used before.
  sessions_[sessionId].editor.reset();
  return slot(sessionId, vm);
}

WebResponse BudgetRoutes::deleteBudget(AppViewModel& vm) {
  Budget* budget = fetchMonthlyBudget(vm.mainContext());
  // A budget already gone is no error: a second press just gets the current content. The model is
  // told only when something was deleted.
  if (budget && deleteMonthlyBudget(vm.mainContext(), *budget)) vm.send(action::UpdateData{});
  return content(vm);
}

WebResponse BudgetRoutes::removeCategoryBudget(const WebRequest& request, AppViewModel& vm) {
  auto found = expenseCategory(request, vm.mainContext());
  if (auto* why = std::get_if<std::string>(&found)) return refuse(*why);
  Category* category = std::get<Category*>(found);
  // The namespace is spelled out because this member function hides the free function of the same
  // name.
  if (category->budget() && brellow::removeCategoryBudget(vm.mainContext(), *category)) vm.send(action::UpdateData{});
  return content(vm);
}

}  // namespace brellow::web
