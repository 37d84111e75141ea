/*
 * Serves the categories screen: the list of one type, the editor sheet, the delete question, and
 * the posts that save, delete and move. Nothing is kept here between requests; a handler reads the
 * form, looks the category up again, and answers with a toast if the form is wrong or the category
 * is gone. Changes go through the editing functions, and their answer is the whole list drawn
 * again from the store, so order, counters and move buttons agree with it. Saving and deleting
 * also send UpdateData to the browser's model.
 */
#include "screens/categories_screen.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "editing/categories_editing.h"
#include "editing/input_rules.h"
#include "editing/reordering.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "platform/sqlite.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "screens/emoji_picker.h"
#include "screens/pages.h"
#include "screens/record_forms.h"
#include "screens/shared_names.h"

namespace brellow::web {
namespace {

// The longest colour word that save() looks up; anything longer is refused by its length alone.
constexpr std::size_t kMaxWordField = 16;

TemplateData t(std::string_view key) { return text(localized(key)); }

// A missing field becomes empty text, so the checks in save() treat both alike.
std::string field(const WebRequest& request, std::string_view name) {
  const std::string* value = formField(request, name);
  return value ? *value : std::string();
}

// The list's type from the field `type`: "expense" when absent; none for any other word.
std::optional<CategoryType> typeField(const WebRequest& request) {
  // An empty value counts as absent. The comparison is exact, so "Income" with a capital gives
  // none.
  const std::string* value = formField(request, "type");
  if (!value || value->empty() || *value == "expense") return CategoryType::expense;
  if (*value == "income") return CategoryType::income;
  return std::nullopt;
}

// A stored colour outside the eight is drawn grey, as the picker has no other.
std::string shownColor(const std::string& color) { return isCategoryColor(color) ? color : "grey"; }

TemplateData typeButton(CategoryType type, std::string_view label, bool selected) {
  TemplateData b;
  b.set("word", text(std::string(word(type))));
  b.set("label", t(label));
  b.set("selected", selected);
  return b;
}

// `closeSheets` is true after a save or a delete, which were made from a sheet or a question, and
// false for a move or a plain reload of the list.
WebResponse listAnswer(AppViewModel& vm, const Templates& templates, CategoryType type, bool closeSheets) {
  TemplateData d = categoriesListData(vm.mainContext(), type);
  d.set("closeSheets", closeSheets);
  return answer(templates, "categories-list", d);
}

WebResponse goneAnswer(const Templates& templates) {
  return refusal(templates, localized("This category no longer exists."));
}

WebResponse badId(const Templates& templates) { return refusal(templates, localized("That is not a category's id.")); }

WebResponse badType(const Templates& templates) { return refusal(templates, localized("Choose Expense or Income.")); }

// The category the form names (none: not given; throws std::invalid_argument when it names nothing).
Category* namedCategory(Context& ctx, const std::optional<Uuid>& id) {
  // Null already stands for a new category, so an id whose category is gone has to be reported by
  // the exception. Otherwise saving an edit of a deleted category would create a new one.
  if (!id) return nullptr;
  Category* category = fetchCategory(ctx, *id);
  if (!category) throw std::invalid_argument("gone");
  return category;
}

// With an id the sheet shows the stored category, without one a new category of the type asked
// for. An unknown type is refused even when an id is given, though the stored category's own kind
// is what the sheet then uses.
WebResponse sheet(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid) return badId(templates);
  const auto type = typeField(request);
  if (!type) return badType(templates);
  Context& ctx = vm.mainContext();
  std::shared_ptr<Category> category;
  try {
    Category* stored = namedCategory(ctx, idf.id);
    // Both branches end in a shared handle, so the rest of the function need not know which one
    // was taken.
    category = stored ? Record::handle(stored) : newCategory(ctx, *type);
  } catch (const std::invalid_argument&) {
    return goneAnswer(templates);
  }
  const CategoryDraft draft = categoryDraft(*category);
  const bool isStored = idf.id.has_value();

  TemplateData d;
  d.set("id", text(isStored ? category->id().toString() : ""));
  // Any kind other than income is shown as expense, so the form carries one of the two words
  // typeField accepts.
  d.set(
      "type",
      text(std::string(word(category->kind() == CategoryType::income ? CategoryType::income : CategoryType::expense))));
  d.set("title", text(categoryEditorTitle(*category)));
  d.set("cancel", t("Cancel"));
  d.set("done", t("Done"));
  d.set("picker", emojiPickerData(draft.icon));
  d.set("nameHeader", t("Name"));
  d.set("name", text(draft.name));
  d.set("namePlaceholder", t("Groceries"));
  d.set("colorHeader", t("Color"));
  TemplateList colors;
  // Compared through shownColor, so a stored colour outside the palette selects grey instead of
  // leaving no option selected.
  const std::string chosen = shownColor(draft.color);
  for (std::string_view c : kCategoryColors) {
    TemplateData option;
    option.set("word", text(std::string(c)));
    option.set("label", t(upperFirst(c)));
    option.set("selected", c == chosen);
    colors.push_back(option);
  }
  d.set("colors", colors);
  d.set("isStored", isStored);
  d.set("deleteLabel", t("Delete Category"));
  return answer(templates, "categories-sheet", d);
}

// Every field is checked before a category is fetched or made, so a refused form leaves the store
// alone.
WebResponse save(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid) return badId(templates);
  const auto type = typeField(request);
  if (!type) return badType(templates);
  const std::string name = field(request, "name");
  const std::string icon = field(request, "icon");
  const std::string color = field(request, "color");
  if (auto error = textError(name, "the name")) return refusal(templates, upperFirst(*error));
  if (auto error = iconError(icon)) return refusal(templates, upperFirst(*error));
  if (color.size() > kMaxWordField || !isCategoryColor(color))
    return refusal(templates, localized("Choose one of the colors."));

  Context& ctx = vm.mainContext();
  std::shared_ptr<Category> category;
  try {
    Category* stored = namedCategory(ctx, idf.id);
    category = stored ? Record::handle(stored) : newCategory(ctx, *type);
  } catch (const std::invalid_argument&) {
    return goneAnswer(templates);
  }
  // Starts from the category's present values and replaces only the three the form carries, so
  // whatever else the draft holds is kept.
  CategoryDraft draft = categoryDraft(*category);
  draft.name = name;
  draft.icon = icon;
  draft.color = color;
  // saveCategory may still refuse the draft by rules of its own. Its message then becomes the
  // toast, and the model is not told of a change.
  try {
    saveCategory(ctx, category, draft);
  } catch (const std::invalid_argument& e) {
    return refusal(templates, upperFirst(e.what()));
  }
  vm.send(action::UpdateData{});
  // Returns to the list the category belongs in. If an income category is saved without a type,
  // typeField says expense, but the category's own kind wins and the income list is shown.
  return listAnswer(vm, templates, category->kind() == CategoryType::income ? CategoryType::income : *type, true);
}

// Deletes nothing: it builds the question, whose "action" names the post that does.
WebResponse confirm(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  // A form without an id is valid for idField, since it means a new category elsewhere, but here
  // there must be one to delete.
  if (!idf.valid || !idf.id) return badId(templates);
  if (!fetchCategory(vm.mainContext(), *idf.id)) return goneAnswer(templates);
  TemplateData d;
  d.set("id", text(idf.id->toString()));
  d.set("action", text("/categories/delete"));
  d.set("title", t("Do you want to delete this category?"));
  d.set("hasMessage", true);
  d.set("message", t("All transactions will remain."));
  d.set("delete", t("Delete Category"));
  d.set("cancel", t("Cancel"));
  return answer(templates, "accounts-confirm", d);
}

WebResponse remove(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid || !idf.id) return badId(templates);
  Category* category = fetchCategory(vm.mainContext(), *idf.id);
  if (!category) return goneAnswer(templates);
  // Read before the deletion, as the category must not be used after it, and the answer needs the
  // type to show the same list.
  const CategoryType type = category->kind() == CategoryType::income ? CategoryType::income : CategoryType::expense;
  deleteCategory(vm.mainContext(), *category);
  vm.send(action::UpdateData{});
  return listAnswer(vm, templates, type, true);
}

// Moves a category within its own type. The type comes from the stored record, not from the form,
// so the positions are counted in the group that holds it.
WebResponse move(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid || !idf.id) return badId(templates);
  Context& ctx = vm.mainContext();
  Category* category = fetchCategory(ctx, *idf.id);
  if (!category) return goneAnswer(templates);
  const CategoryType type = category->kind();
  // Only the two listed types have an order to change on this screen.
  if (type != CategoryType::expense && type != CategoryType::income) return badType(templates);
  const auto group = categoriesOfType(ctx, type);
  // Compares pointers, not ids, so it relies on the context giving the same object for the same
  // record in both fetches.
  const std::size_t from = static_cast<std::size_t>(std::find(group.begin(), group.end(), category) - group.begin());
  const auto to = positionField(request, group.size());
  if (!to) return refusal(templates, localized("That place is not in the list."));
  // `to` is the place asked for within the group; dropOffset turns it, together with `from`, into
  // the offset that moveCategories takes.
  moveCategories(ctx, type, {from}, dropOffset(from, *to));
  return listAnswer(vm, templates, type, false);
}

WebResponse page(const WebRequest& request, AppViewModel& vm, const Templates& templates, TemplateData frame) {
  const auto type = typeField(request);
  // This answers a page load, not a form post, so a bad type gets a whole error page instead of a
  // toast.
  if (!type) return answer(templates, "error", errorData(400, localized("Choose Expense or Income.")), 400);
  frame.set("pageTitle", t("Categories"));
  frame.set("backLabel", t("Back"));
  frame.set("categories", categoriesListData(vm.mainContext(), *type));
  return answer(templates, "accounts", frame);
}

}  // namespace

// Builds the list for both the full page and the answers to posts, so the two cannot drift apart.
TemplateData categoriesListData(Context& ctx, CategoryType type) {
  TemplateData d;
  d.set("screenLabel", t("Categories"));
  d.set("base", text("/categories"));
  d.set("typeLabel", t("Type"));
  d.set("type", text(std::string(word(type))));
  TemplateList types;
  types.push_back(typeButton(CategoryType::expense, "Expense", type == CategoryType::expense));
  types.push_back(typeButton(CategoryType::income, "Income", type == CategoryType::income));
  d.set("types", types);
  const auto categories = categoriesOfType(ctx, type);
  std::vector<std::string> names;
  for (const Category* c : categories) names.push_back(c->name());
  // Names that occur more than once get a second line made from the id. With two categories "Food"
  // and one "Rent", both "Food" rows carry a sublabel and "Rent" has none.
  const std::set<std::string> shared = namesUsedTwice(names);
  TemplateList rows;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const Category& c = *categories[i];
    TemplateData row;
    row.set("id", text(c.id().toString()));
    row.set("icon", text(c.icon()));
    row.set("label", text(c.name()));
    if (shared.contains(c.name())) row.set("sublabel", text(telling(c.id())));
    row.set("color", text(shownColor(c.color())));
    // Counted anew for each row, one call per category. At 0 the counter is hidden by hasCounter,
    // though its text is still set.
    const std::size_t count = countEntries(ctx, c);
    row.set("hasCounter", count > 0);
    row.set("counter", text(std::to_string(count)));
    row.set("type", text(std::string(word(type))));
    // The row's index and the list's size go along because which moves are possible depends on
    // where the row stands.
    setMoveButtons(row, i, categories.size(), c.name());
    rows.push_back(row);
  }
  d.set("rows", rows);
  d.set("hasRows", !rows.empty());
  d.set("listLabel", t(type == CategoryType::income ? "Income" : "Expense"));
  d.set("deleteLabel", t("Delete"));
  d.set("newLabel", t("New Category"));
  return d;
}

void addCategoriesScreenRoutes(RouteTable& routes, const Templates& templates,
                               std::function<TemplateData(const RouteCall&)> frame) {
  // The handlers copy this pointer, so the templates must outlive the route table. Inside this
  // function the name hides the text helper t().
  const Templates* t = &templates;
  StoreScreenRoutes add(routes, templates, "categories", "The categories could not be read. Try again.");
  add.get("/categories", [t, frame](const RouteCall& c) { return page(c.request, c.model(), *t, frame(c)); });
  add.get("/categories/list", [t](const RouteCall& c) {
    const auto type = typeField(c.request);
    return type ? listAnswer(c.model(), *t, *type, false) : badType(*t);
  });
  add.get("/categories/sheet", [t](const RouteCall& c) { return sheet(c.request, c.model(), *t); });
  add.get("/categories/confirm", [t](const RouteCall& c) { return confirm(c.request, c.model(), *t); });
  add.post("/categories/save", [t](const RouteCall& c) { return save(c.request, c.model(), *t); });
  add.post("/categories/delete", [t](const RouteCall& c) { return remove(c.request, c.model(), *t); });
  add.post("/categories/move", [t](const RouteCall& c) { return move(c.request, c.model(), *t); });
}

}  // namespace brellow::web
