/*
 * Draws the ordered list of bank-import category rules and applies the edits posted from it.
 * rulesData joins the stored rules with the current categories into template values, and content
 * wraps them as a response. change loads the whole list from the book, edits the copy in memory,
 * hands it back through setRules and renders again from a fresh read. Rules are addressed by
 * position, so a posted index only has meaning against the order the page was drawn from. The
 * route handlers keep `this`, so the screen must outlive the route table.
 */
#include "screens/category_rules_screen.h"

#include <charconv>

#include "exchange/bank_import_book.h"
#include "exchange/text_matching.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "screens/bank_import_sheet.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

TemplateData t(std::string_view key) { return text(localized(key)); }

std::string field(const WebRequest& r, const std::string& name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? std::string() : it->second;
}

// The whole field has to be a number: "2" gives 2, while "", "-1" and "2x" give none, the last
// because parsing stops before the end of the text. The caller still has to check the upper bound.
std::optional<std::size_t> indexOf(const WebRequest& r) {
  const std::string s = field(r, "index");
  std::size_t i = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return i;
}

}  // namespace

TemplateData CategoryRulesScreen::rulesData(AppViewModel& vm) const {
  BankImportBook book(bankBookFile(vm.container()));
  const std::vector<CategoryRule> rules = book.rules();
  std::vector<Category*> categories = fetchCategories(vm.mainContext());
  TemplateData d;
  d.set("screenLabel", t("Category Rules"));
  d.set("listHeader", t("In Order"));
  d.set("listFooter", t("A bank file’s transaction without a category of its own takes the category of the first "
                        "rule whose text its note contains; the rest take the first category of their kind."));
  d.set("empty", rules.empty());
  d.set("emptyText", t("No rules yet."));
  TemplateList list;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const CategoryRule& r = rules[i];
    // Stays null when no category has the rule's id any more; the row then has an empty icon and
    // falls back to the name stored with the rule. A renamed category shows its current name.
    const Category* c = nullptr;
    for (const Category* k : categories)
      if (k->id() == r.category) c = k;
    TemplateData row;
    row.set("index", text(std::to_string(i)));
    row.set("contains", text(r.contains));
    row.set("icon", text(c ? c->icon() : std::string()));
    row.set("category", text(c ? c->name() : r.categoryName + " (" + localized("deleted") + ")"));
    // With three rules, row 0 can only move down and row 2 only up; a lone rule can do neither.
    row.set("canUp", i > 0);
    row.set("canDown", i + 1 < rules.size());
    row.set("upLabel", text(localized("Move Up") + ": " + r.contains));
    row.set("downLabel", text(localized("Move Down") + ": " + r.contains));
    row.set("removeLabel", text(localized("Remove Rule") + ": " + r.contains));
    list.push_back(row);
  }
  d.set("rules", list);
  d.set("addHeader", t("New Rule"));
  d.set("containsTitle", t("Note Contains"));
  d.set("categoryTitle", t("Category"));
  d.set("addLabel", t("Add Rule"));
  // Fills two lists of options, one for each kind, and puts each heading under the list's key plus
  // "Label", such as "expenseCategoriesLabel".
  for (const auto& [kind, key, label] : {std::tuple{CategoryType::expense, "expenseCategories", "Expense"},
                                         std::tuple{CategoryType::income, "incomeCategories", "Income"}}) {
    TemplateList options;
    for (const Category* c : categories) {
      if (c->kind() != kind) continue;
      TemplateData o;
      o.set("value", text(c->id().toString()));
      o.set("name", text(c->icon() + " " + c->name()));
      options.push_back(o);
    }
    d.set(key, options);
    d.set(std::string(key) + "Label", t(label));
  }
  return d;
}

WebResponse CategoryRulesScreen::content(AppViewModel& vm) const {
  return renderedResponse(templates_, "settings-rules", rulesData(vm));
}

// `what` is "add", "remove" or "move", as addRoutes registers them; whatever is not one of the
// first two is handled as a move.
WebResponse CategoryRulesScreen::change(const WebRequest& request, AppViewModel& vm, std::string_view what) {
  BankImportBook book(bankBookFile(vm.container()));
  std::vector<CategoryRule> rules = book.rules();
  if (what == "add") {
    const auto id = Uuid::parse(field(request, "category"));
    const Category* category = id ? fetchCategory(vm.mainContext(), *id) : nullptr;
    const std::string contains(trimmedText(field(request, "contains")));
    if (!category || contains.empty())
      return refusedResponse(templates_, localized("Type a text to look for and choose a category."));
    // A new rule goes last, so it decides only for notes that no earlier rule matches. The name is
    // stored beside the id for the time after the category is deleted.
    rules.push_back({contains, category->id(), category->name()});
  } else {
    const auto index = indexOf(request);
    // An index that no longer fits, for example from a page drawn before another removal, changes
    // nothing and brings back the current list.
    if (!index || *index >= rules.size()) return content(vm);
    if (what == "remove") {
      rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(*index));
    } else {
      const bool up = field(request, "by") == "up";
      // At either end of the list the swap is skipped, and the unchanged order is written back.
      if (up && *index > 0) std::swap(rules[*index], rules[*index - 1]);
      if (!up && *index + 1 < rules.size()) std::swap(rules[*index], rules[*index + 1]);
    }
  }
  try {
    book.setRules(rules);
  } catch (const BankFileError& e) {
    return refusedResponse(templates_, e.what());
  }
  return content(vm);
}

void CategoryRulesScreen::addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame) {
  routes.get("/settings/rules", [this, frame](const RouteCall& c) {
    AppViewModel& vm = c.model();
    vm.send(action::ShowFloatingBar{false});
    TemplateData page = frame(c);
    page.set("backLabel", t("Back"));
    page.set("backHref", text("/settings"));
    page.set("pageTitle", t("Category Rules"));
    page.set("rulesPage", rulesData(vm));
    return renderedResponse(templates_, "settings", page);
  });
  // The handlers keep `what` as a view; it points at a string literal, so it stays valid after the
  // loop.
  for (std::string_view what : {"add", "remove", "move"})
    routes.post("/settings/rules/" + std::string(what),
                [this, what](const RouteCall& c) { return change(c.request, c.model(), what); });
}

}  // namespace brellow::web
