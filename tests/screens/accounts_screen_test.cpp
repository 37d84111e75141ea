/*
 * Drives the accounts and categories screens through requests to the app running in-process, and
 * checks the returned HTML, the records in the store and the app's model. Setup writes its records
 * through ctx, saves them and then starts the app, so a test that prepares more data has to save
 * ctx before its next request. Results are read back through a new context on the same store,
 * which shows what was really saved. The emoji picker test at the end needs neither store nor app
 * and calls its handler directly.
 */
#include "screens/accounts_screen.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editing/accounts_editing.h"
#include "editing/categories_editing.h"
#include "editing/emoji_icon.h"
#include "records/queries.h"
#include "screens/emoji_picker.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

using test::has;

// The web app in-process over Wallet (EUR 100, with one expense and a transfer to Bank),
// Bank (USD, 0) and the inactive Old (USD, 5); expense categories Food and Rent, income Pay.
class AccountsScreenTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  // As a member this is pinned before SetUp runs, so the entries made there with clock.now() get
  // the same time on every run.
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  // Ids as text, the form in which requests send them. They stay empty until the end of SetUp.
  std::string wallet, bank, old, food, rent;

  void SetUp() override {
    prefs.setOnboarded(true);
    test::RecordMaker make(ctx);
    Currency* usd = make.addCurrency("USD", 1, true);
    Currency* eur = make.addCurrency("EUR", 0.5);
    Account* w = make.addAccount("Wallet <b>", eur, 100, {.icon = "👛", .order = 0});
    Account* b = make.addAccount("Bank", usd, 0, {.icon = "🏦", .order = 1});
    // Order counts within a group: Old is 0 among the inactive accounts although Wallet is 0 among
    // the active ones.
    make.addAccount("Old", usd, 5, {.icon = "📦", .isActive = false, .order = 0});
    Category* f = make.addCategory("Food", "expense", {.icon = "🍔", .color = "red", .order = 0});
    make.addCategory("Rent", "expense", {.icon = "🏠", .color = "blue", .order = 1});
    make.addCategory("Pay", "income", {.icon = "💰", .color = "green", .order = 0});
    make.addEntry(12, clock.now(), {.category = f, .account = w});
    make.addTransfer(20, clock.now(), w, b);
    // The app is given the store, not ctx, so the records have to be saved before it starts.
    ctx.save();
    start(*store, prefStore, "/accounts");
    // The start sequence gives the records new ids once: take the stored ones.
    auto now = fresh();
    // The name picks the string to assign: Bank, then Old, and whatever is left counts as the
    // wallet. This relies on there being exactly three accounts; a fourth could overwrite the
    // wallet's id.
    for (const Account* a : fetchAllAccounts(*now))
      (a->name() == "Bank" ? bank : a->name() == "Old" ? old : wallet) = a->id().toString();
    // The condition lets only the two expense categories through, so the inner choice can take
    // whatever is not Food as Rent. Without it Pay could end up in rent.
    for (const Category* c : fetchCategories(*now))
      if (c->name() == "Food" || c->name() == "Rent") (c->name() == "Food" ? food : rent) = c->id().toString();
  }

  // What the store holds now, through a context of its own.
  std::unique_ptr<Context> fresh() { return store->newContext(); }
  // Keeps the order of the accounts, so comparing the result with a list of names checks the
  // sorting as well as the membership. The context that owns the accounts has to live through the
  // call; a temporary fresh() in the same expression does.
  std::vector<std::string> names(std::vector<Account*> accounts) {
    std::vector<std::string> out;
    for (const Account* a : accounts) out.push_back(a->name());
    return out;
  }
};

// The wallet's name carries markup to prove the escaping, in the row's text as well as in the
// button labels. Old is there to bring up both headers, and deleting it has to make both go.
TEST_F(AccountsScreenTest, TheListShowsTheTotalTheGroupsAndEscapedNames) {
  WebResponse page = handle("GET", "/accounts");
  ASSERT_EQ(page.status, 200);
  // 100 EUR at 0.5 to the dollar and the bank's 0; Old is inactive and left out.
  EXPECT_TRUE(has(page.body, "data-fit>$200.00</p>")) << page.body;
  EXPECT_TRUE(has(page.body, "<h2 class=\"group-header\">Active</h2>"));
  EXPECT_TRUE(has(page.body, "<h2 class=\"group-header\">Inactive</h2>"));
  EXPECT_TRUE(has(page.body, "Inactive accounts are hidden from selections and excluded from total balance."));
  EXPECT_TRUE(has(page.body, "Wallet &lt;b&gt;"));
  EXPECT_FALSE(has(page.body, "Wallet <b>"));
  // The first row cannot move up, the last of its group cannot move down.
  EXPECT_TRUE(has(page.body, "aria-label=\"Move Wallet &lt;b&gt; up\" aria-disabled=\"true\""));
  // Bank is second of two, so its way up is open: the label is followed by the request where a
  // blocked button has aria-disabled.
  EXPECT_TRUE(has(page.body, "aria-label=\"Move Bank up\" hx-post=\"/accounts/move\""));
  EXPECT_TRUE(has(page.body, "aria-label=\"Move Bank down\" aria-disabled=\"true\""));

  // Without inactive accounts there is no "Active" header either.
  ASSERT_EQ(handle("POST", "/accounts/delete", {{"id", old}}).status, 200);
  WebResponse list = handle("GET", "/accounts/list");
  EXPECT_FALSE(has(list.body, "group-header")) << list.body;
  EXPECT_FALSE(has(list.body, "Inactive"));
}

// Two devices may each make a "Bank": both rows show, told apart by currency and the start of
// the id (which the command line takes to pick one); a name of its own gets no such line.
TEST_F(AccountsScreenTest, AccountsOfOneNameShowTheirCurrencyAndId) {
  // A second Bank in another currency and a second Old without any give two pairs of equal names
  // and leave the wallet as the one unique name.
  test::RecordMaker make(ctx);
  make.addAccount("Bank", fetchCurrency(ctx, "EUR"), 3, {.icon = "🏦", .order = 2});
  make.addAccount("Old", nullptr, 0, {.isActive = false, .order = 1});
  ctx.save();
  const std::string body = handle("GET", "/accounts").body;
  // Counts the accounts the loop really checks, so that a fetch returning nothing could not pass
  // as success.
  std::size_t shared = 0;
  auto stored = fresh();
  for (const Account* a : fetchAllAccounts(*stored)) {
    if (a->name() == "Wallet <b>") continue;
    ++shared;
    // The separator goes together with the code: the new Old, which has no currency, reads "ID "
    // and eight characters, while the new Bank reads "EUR · ID " and its eight.
    const std::string code = a->currency() ? a->currency()->code() + " · " : "";
    const std::string line =
        "<span class=\"record-sublabel\">" + code + "ID " + a->id().toString().substr(0, 8) + "</span>";
    EXPECT_TRUE(has(body, line)) << line << body;
  }
  EXPECT_EQ(shared, 4u);
  // The loop above proves that the four expected lines are there; this count proves that there is
  // no fifth, for instance under the wallet. Each search resumes one character after the last hit.
  std::size_t lines = 0;
  for (auto at = body.find("record-sublabel"); at != std::string::npos; at = body.find("record-sublabel", at + 1))
    ++lines;
  EXPECT_EQ(lines, 4u) << "the wallet's name is its own";

  // Categories the same way, within the list of their kind: an income "Rent" is a name of its own.
  make.addCategory("Food", "expense", {.icon = "🥗", .order = 2});
  make.addCategory("Rent", "income", {.icon = "🏠", .order = 1});
  ctx.save();
  const std::string expenses = handle("GET", "/categories").body;
  // A second context, because the first was opened before these categories were saved.
  auto stored2 = fresh();
  for (const Category* c : fetchCategories(*stored2)) {
    const std::string line = "<span class=\"record-sublabel\">ID " + c->id().toString().substr(0, 8) + "</span>";
    // Checks both directions: the two Foods must have the line, the other categories must not. The
    // expense Rent is alone with its name in this list, and the income categories are not on this
    // page.
    EXPECT_EQ(has(expenses, line), c->name() == "Food") << c->name();
  }
  EXPECT_FALSE(has(handle("GET", "/categories", {{"type", "income"}}).body, "record-sublabel"));
}

TEST_F(AccountsScreenTest, RefusedFormsChangeNothing) {
  // A complete form in which each case spoils or adds one field, so the refusal can be traced to
  // that field. It has no id and so stands for a new account; the two id cases add one.
  const std::map<std::string, std::string> good{{"name", "Card"},    {"icon", "💳"},      {"balance", "1"},
                                                {"currency", "USD"}, {"shownText", "0"}, {"shownBalance", "0"}};
  struct Case {
    std::string field, value, message;
  };
  // The first id cannot be parsed and the second is well formed but matches no account, hence two
  // messages. The byte \xff cannot occur in UTF-8, and 1.234 has three digits after the mark where
  // two are allowed. Apostrophes are written in the escaped form the page holds.
  const std::vector<Case> cases{
      {"id", "nonsense", "That is not an account&apos;s id."},
      {"id", "00000000-0000-4000-8000-000000000000", "This account no longer exists."},
      {"name", "", "An account needs a name."},
      {"name", "\xff", "The name is not valid UTF-8 text"},
      {"icon", "a", "An icon is one emoji"},
      {"balance", "12x", "Not an amount"},
      {"balance", "1.234", "at most 2 digits after the decimal mark"},
      {"currency", std::string(40, 'A'), "Choose a currency from the list."},
  };
  for (const Case& c : cases) {
    auto params = good;
    params[c.field] = c.value;
    WebResponse r = handle("POST", "/accounts/save", params);
    EXPECT_EQ(r.status, 400) << c.field << "=" << c.value;
    EXPECT_TRUE(has(r.body, c.message)) << r.body;
    // Still Wallet, Bank and Old. Counting in the store after each case would reveal an account
    // that was saved in spite of the 400.
    EXPECT_EQ(fetchAllAccounts(*fresh()).size(), 3u);
  }
  // The form is the unspoiled one, so the 405 is due to the method alone.
  EXPECT_EQ(handle("GET", "/accounts/save", good).status, 405);
}

// Follows a new account from the empty sheet to the stored record. A form without an id creates an
// account, and leaving out isActive still makes it an active one, unlike in the save of a stored
// account.
TEST_F(AccountsScreenTest, SavingANewAccountStoresTheFormAndClosesTheSheet) {
  WebResponse sheet = handle("GET", "/accounts/sheet");
  EXPECT_TRUE(has(sheet.body, "placeholder=\"Credit Card\""));
  EXPECT_TRUE(has(sheet.body, "<option value=\"USD\" selected>US Dollar</option>")) << sheet.body;
  EXPECT_FALSE(has(sheet.body, "role=\"switch\""));  // Status and Delete are for stored accounts
  EXPECT_FALSE(has(sheet.body, "Delete Account"));

  // The comma is read as a decimal mark, giving -12.5. That number has an exact binary form, so
  // the balance can be compared for equality below.
  WebResponse saved = handle("POST", "/accounts/save",
                             {{"name", "Card"},
                              {"icon", "💳"},
                              {"balance", "-12,5"},
                              {"currency", "EUR"},
                              {"shownText", "0"},
                              {"shownBalance", "0"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The out-of-band swap replaces the sheet's slot with an empty one besides the response's main
  // target, and that is what closes the sheet.
  EXPECT_TRUE(has(saved.body, "<div id=\"record-sheet-slot\" hx-swap-oob=\"true\"></div>"));
  EXPECT_TRUE(has(saved.body, "Card"));
  auto check = fresh();
  // These pointers belong to check, so the context has to stay in a variable for as long as they
  // are used.
  const auto active = accountGroup(*check, true);
  ASSERT_EQ(names(active), (std::vector<std::string>{"Wallet <b>", "Bank", "Card"}));
  EXPECT_EQ(active[2]->balance(), -12.5);
  EXPECT_EQ(active[2]->currency()->code(), "EUR");
  EXPECT_EQ(active[2]->icon(), "💳");
  EXPECT_TRUE(has(model().accounts().stats.currencyCode, "USD"));
  // The model already counts Card without any further step here, so the save has refreshed it too.
  EXPECT_EQ(model().accounts().activeRows.size(), 3u);
}

// The form carries the typed text, the text that was shown and the exact number behind it. Equal
// texts mean that the field was left alone and the stored balance stays; otherwise the change from
// shown to typed is added to what the store holds now.
TEST_F(AccountsScreenTest, EditingKeepsAnUntouchedBalanceAndMovesTheTypedChange) {
  // The sheet shows the balance as typed text and carries the exact number behind it.
  WebResponse sheet = handle("GET", "/accounts/sheet", {{"id", wallet}});
  EXPECT_TRUE(has(sheet.body, "name=\"balance\" value=\"100\"")) << sheet.body;
  EXPECT_TRUE(has(sheet.body, "name=\"shownBalance\" value=\"100\""));
  EXPECT_TRUE(has(sheet.body, "Inactive accounts are hidden from pickers"));

  // Booked meanwhile elsewhere: the balance is 90 when "Done" arrives; typing 150 over the shown
  // 100 adds 50.
  fetchAccount(ctx, *Uuid::parse(wallet))->setBalance(90);
  ctx.save();
  const std::map<std::string, std::string> form{{"id", wallet},       {"name", "Wallet"},     {"icon", "👛"},
                                                {"currency", "EUR"},  {"isActive", "1"},      {"balance", "150"},
                                                {"shownText", "100"}, {"shownBalance", "100"}};
  ASSERT_EQ(handle("POST", "/accounts/save", form).status, 200);
  // 90 + (150 - 100) = 140. Storing the typed 150 as it is would lose the 10 booked in between.
  EXPECT_EQ(fetchAccount(*fresh(), *Uuid::parse(wallet))->balance(), 140);

  // A balance shown rounded and left as it was keeps every digit.
  fetchAccount(ctx, *Uuid::parse(bank))->setBalance(10.555);
  ctx.save();
  auto untouched = form;
  // The copy already has these keys, so insert_or_assign is needed: a plain insert would leave the
  // wallet's values in place.
  untouched.insert_or_assign("id", bank);
  untouched.insert_or_assign("name", "Bank");
  untouched.insert_or_assign("balance", "10.56");
  untouched.insert_or_assign("shownText", "10.56");
  untouched.insert_or_assign("shownBalance", "10.555");
  ASSERT_EQ(handle("POST", "/accounts/save", untouched).status, 200);
  // Had the text counted as a change, 10.56 - 10.555 = 0.005 would have been added and the balance
  // would end at about 10.56.
  EXPECT_EQ(fetchAccount(*fresh(), *Uuid::parse(bank))->balance(), 10.555);
}

TEST_F(AccountsScreenTest, ASwitchedOffAccountJoinsTheEndOfTheInactiveGroupAndLeavesTheSelection) {
  prefs.setSelectedAccountId(bank);
  // The form leaves out isActive, the way a browser sends a checkbox that is off, and for a stored
  // account that means inactive.
  ASSERT_EQ(handle("POST", "/accounts/save",
                   {{"id", bank},
                    {"name", "Bank"},
                    {"icon", "🏦"},
                    {"currency", "USD"},
                    {"balance", "0"},
                    {"shownText", "0"},
                    {"shownBalance", "0"}})
                .status,
            200);
  auto check = fresh();
  // Old holds order 0 in this group, so Bank has to be given a place behind it.
  EXPECT_EQ(names(accountGroup(*check, false)), (std::vector<std::string>{"Old", "Bank"}));
  EXPECT_EQ(prefs.selectedAccountId(), std::nullopt);
  EXPECT_EQ(model().accounts().inactiveRows.size(), 2u);
}

TEST_F(AccountsScreenTest, MovingAndDeletingGoThroughTheirRoutes) {
  // The active group has two accounts and thus the positions 0 and 1. One past the end and one
  // before the start are both refused, not moved to the nearest valid place.
  EXPECT_EQ(handle("POST", "/accounts/move", {{"id", bank}, {"position", "2"}}).status, 400);
  EXPECT_EQ(handle("POST", "/accounts/move", {{"id", bank}, {"position", "-1"}}).status, 400);
  EXPECT_EQ(handle("GET", "/accounts/move", {{"id", bank}, {"position", "0"}}).status, 405);
  WebResponse moved = handle("POST", "/accounts/move", {{"id", bank}, {"position", "0"}});
  ASSERT_EQ(moved.status, 200);
  EXPECT_LT(moved.body.find("Bank"), moved.body.find("Wallet"));
  // The new order has to be in the store as well as in the answer, and the other group must keep
  // its own.
  EXPECT_EQ(names(accountGroup(*fresh(), true)), (std::vector<std::string>{"Bank", "Wallet <b>"}));
  EXPECT_EQ(names(accountGroup(*fresh(), false)), (std::vector<std::string>{"Old"}));

  WebResponse confirm = handle("GET", "/accounts/confirm", {{"id", wallet}});
  EXPECT_TRUE(has(confirm.body, "Do you want to delete this account?"));
  EXPECT_TRUE(has(confirm.body, "Regular transactions will remain. Transfers linked to this account will be removed."));
  EXPECT_TRUE(has(confirm.body, ">Delete Account</button>"));
  EXPECT_EQ(handle("POST", "/accounts/delete", {{"id", "nonsense"}}).status, 400);
  ASSERT_EQ(handle("POST", "/accounts/delete", {{"id", wallet}}).status, 200);
  auto check = fresh();
  EXPECT_EQ(names(accountGroup(*check, true)), (std::vector<std::string>{"Bank"}));
  EXPECT_EQ(names(accountGroup(*check, false)), (std::vector<std::string>{"Old"}));
  // The expense stays without account; the transfer's legs are gone, and the 40 dollars that the
  // 20 euros brought leave the bank (whose stored balance never counted them here).
  const auto entries = check->fetch<Entry>();
  // Before the delete there were three entries: the expense and the transfer's two legs.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->account(), nullptr);
  EXPECT_EQ(fetchAccount(*check, *Uuid::parse(bank))->balance(), -40);
}

TEST_F(AccountsScreenTest, CategoriesListOneTypeAndTheirEditorSavesMovesAndDeletes) {
  // An unknown type is refused and does not fall back to the expense list, which is what a request
  // without a type gets.
  EXPECT_EQ(handle("GET", "/categories", {{"type", "incomes"}}).status, 400);
  WebResponse incomes = handle("GET", "/categories", {{"type", "income"}});
  ASSERT_EQ(incomes.status, 200);
  EXPECT_TRUE(has(incomes.body, "Pay"));
  EXPECT_FALSE(has(incomes.body, "Food"));
  EXPECT_TRUE(has(incomes.body, "aria-pressed=\"true\" hx-get=\"/categories/list?type=income\""));
  EXPECT_TRUE(has(handle("GET", "/categories").body, "row-dot tint-red"));

  WebResponse sheet = handle("GET", "/categories/sheet", {{"type", "income"}});
  EXPECT_TRUE(has(sheet.body, "Income Category"));
  EXPECT_TRUE(has(sheet.body, "value=\"grey\" aria-label=\"Grey\" checked"));
  // The same form passes below with violet, so it is the color that is refused here.
  EXPECT_EQ(handle("POST", "/categories/save", {{"type", "income"}, {"name", "Gift"}, {"icon", "🎁"}, {"color", "pink"}})
                .status,
            400);
  ASSERT_EQ(
      handle("POST", "/categories/save", {{"type", "income"}, {"name", "Gift"}, {"icon", "🎁"}, {"color", "violet"}})
          .status,
      200);
  auto check = fresh();
  const auto income = categoriesOfType(*check, CategoryType::income);
  ASSERT_EQ(income.size(), 2u);
  EXPECT_EQ(income[1]->name(), "Gift");
  EXPECT_EQ(income[1]->color(), "violet");
  EXPECT_EQ(income[1]->order(), 1);

  // Puts Rent before Food. The income list is checked as well, since positions count within a type
  // and Pay has to stay first in its own.
  ASSERT_EQ(handle("POST", "/categories/move", {{"id", rent}, {"position", "0"}}).status, 200);
  auto afterMove = fresh();
  const auto expense = categoriesOfType(*afterMove, CategoryType::expense);
  EXPECT_EQ(expense[0]->name(), "Rent");
  EXPECT_EQ(categoriesOfType(*fresh(), CategoryType::income)[0]->name(), "Pay");

  EXPECT_TRUE(has(handle("GET", "/categories/confirm", {{"id", food}}).body, "All transactions will remain."));
  ASSERT_EQ(handle("POST", "/categories/delete", {{"id", food}}).status, 200);
  auto after = fresh();
  EXPECT_EQ(fetchCategory(*after, *Uuid::parse(food)), nullptr);
  const auto entries = after->fetch<Entry>();
  // The expense and both legs of the transfer are still there: deleting a category clears the
  // reference to it and keeps the entry.
  EXPECT_EQ(entries.size(), 3u);
  for (const Entry* e : entries) EXPECT_EQ(e->category(), nullptr);
}

// The handler gets the typed text and the current icon and answers with the icon to keep. Text
// without an emoji, or no text, leaves the current one; of two emoji the last wins, so typing a
// new one behind the old replaces it. The keycap shows that an emoji made of several code points
// counts as one.
TEST(EmojiPickerTest, TheServerKeepsOneEmojiByTheRule) {
  struct Case {
    std::string typed, current, kept;
  };
  for (const Case& c : std::vector<Case>{
           {"a", "🥑", "🥑"}, {"🥑🍕", "🥑", "🍕"}, {"1️⃣", "🥑", "1️⃣"}, {"", "🥑", "🥑"}}) {
    WebRequest r;
    r.path = "/emoji";
    r.params = {{"typed", c.typed}, {"current", c.current}};
    WebResponse answer = keepEmojiAnswer(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(nlohmann::json::parse(answer.body).at("icon"), c.kept) << c.typed;
  }
  WebRequest bad;
  // Bytes that are not UTF-8 are an error, unlike the plain letter above, which falls back to the
  // current icon.
  bad.params = {{"typed", "\xff"}, {"current", "🥑"}};
  EXPECT_EQ(keepEmojiAnswer(bad).status, 400);
  // Every emoji of the grid is one the rule keeps.
  for (std::string_view e : kCommonEmoji) EXPECT_TRUE(isOneEmoji(e)) << e;
}

}  // namespace
}  // namespace brellow::web
