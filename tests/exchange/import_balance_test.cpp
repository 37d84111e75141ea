// After an import every account's balance is what its opening balance and its entries make
// it, and stays so when imported entries are deleted through the entry editor.

#include <gtest/gtest.h>

#include <map>

#include "assembly/app_assembly.h"
#include "core/money.h"
#include "exchange/csv_format.h"
#include "exchange/import_view_model.h"
#include "exchange_fixture.h"
#include "platform/manual_runtime.h"

namespace brellow {
namespace {

std::string row(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (auto f : fields) {
    if (!first) line += ',';
    first = false;
    appendCsvField(line, f);
  }
  return line;
}

class ImportBalanceTest : public test::ExchangeTest {
 protected:
  ManualRuntime runtime;
  std::unique_ptr<AppViewModel> vm = makeAppViewModel(*store, prefStore, runtime, Settings{});
  std::map<std::string, double> opening;

  // The balance the entries booked on an account make of its opening balance: incomes and
  // incoming legs add, expenses and outgoing legs take, each in the account's currency. An
  // entry without category is what its own type says; one in a category of neither type
  // moves nothing, as the editor takes nothing back when such an entry is deleted.
  double impliedBalance(const Account& account) {
    double balance = opening.contains(account.name()) ? opening.at(account.name()) : 0;
    for (const Entry* e : ctx.fetch<Entry>()) {
      if (e->account() != &account) continue;
      const double amount = convert(e->amount(), e->currency(), account.currency());
      const std::string type = e->category() ? e->category()->type() : e->type().value_or("");
      if (e->entry()) {
        balance += amount;
      } else if (e->inverseEntry()) {
        balance -= amount;
      } else if (type == "expense") {
        balance -= amount;
      } else if (type == "income") {
        balance += amount;
      }
    }
    return balance;
  }

  void expectBalancesMatchEntries(const std::string& when) {
    for (const Account* a : ctx.fetch<Account>())
      EXPECT_NEAR(a->balance(), impliedBalance(*a), 1e-9) << a->name() << " " << when;
  }

  Entry* entryWithNote(const std::string& note) {
    for (Entry* e : ctx.fetch<Entry>())
      if (e->note() == note && !e->entry()) return e;
    ADD_FAILURE() << "no entry " << note;
    return nullptr;
  }

  void deleteThroughTheEditor(const Entry& e) {
    vm->send(action::ShowEntryDialog{e.id()});
    vm->send(action::DeleteEntry{});
  }
};

TEST_F(ImportBalanceTest, BalancesFollowTheEntriesThroughImportAndDeletion) {
  Currency* usd = addCurrency("USD", 1);
  Currency* eur = addCurrency("EUR", 0.9);
  Currency* gbp = addCurrency("GBP", 0.8);
  addAccount("Bank", usd, 1000);
  addAccount("Cash", eur, 50);
  addAccount("Savings", gbp, 0);
  addCategory("Food", "expense");
  addCategory("Salary", "income");
  ctx.save();
  for (const Account* a : ctx.fetch<Account>()) opening[a->name()] = a->balance();

  const std::string text =
      std::string(kCsvHeader) + "\n" +
      row({"2025/03/01", "", "Bank", "", "Food", "spelled Expense", "20", "USD", "Expense", ""}) + "\n" +
      row({"2025/03/01", "", "Cash", "", "Food", "dollars from euros", "10", "USD", " expense", ""}) + "\n" +
      row({"2025/03/02", "", "Bank", "", "Salary", "euros to dollars", "500", "EUR", "INCOME", "Monthly"}) + "\n" +
      row({"2025/03/02", "", "Savings", "", "Bonus", "new category", "30", "GBP", "income ", ""}) + "\n" +
      row({"2025/03/03", "", "Bank", "", "Food", "refund in an expense category", "5", "USD", "income", ""}) + "\n" +
      row({"2025/03/03", "", "Bank", "", "", "no category", "7", "USD", "expense", ""}) + "\n" +
      row({"2025/03/03", "", "Cash", "", "", "income without category", "6", "EUR", "income", ""}) + "\n" +
      row({"2025/03/04", "", "Cash", "", "Food", "negative", "-3", "EUR", "expense", ""}) + "\n" +
      row({"2025/03/04", "", "Bank", "", "Food", "minus zero", "-0", "USD", "expense", ""}) + "\n" +
      row({"2025/03/05", "", "Bank", "", "Savings", "dollars to pounds", "100", "USD", "Transfer", ""}) + "\n" +
      row({"2025/03/05", "", "Cash", "", "Bank", "euros to dollars", "40", "EUR", "transfer", ""}) + "\n" +
      row({"2025/03/06", "", "Wallet", "", "Cash", "from a new account", "15", "GBP", " TRANSFER ", ""}) + "\n" +
      row({"2025/03/06", "", "Bank", "", "Food", "unknown type", "99", "USD", "gift", ""});
  ImportViewModel m;
  m.parseCSV(text, ctx);
  ASSERT_EQ(m.importedEntries.size(), 12u);
  ASSERT_TRUE(m.saveImported(ctx)) << m.failure;
  expectBalancesMatchEntries("after the import");
  EXPECT_NEAR(account("Bank")->balance(), 1000 - 20 + 500 / 0.9 - 5 - 7 - 100 + 40 / 0.9, 1e-9);

  for (const char* note : {"spelled Expense", "dollars from euros", "refund in an expense category", "no category",
                           "income without category", "negative", "dollars to pounds"}) {
    deleteThroughTheEditor(*entryWithNote(note));
    expectBalancesMatchEntries(std::string("after deleting ") + note);
  }
  // The destination leg of a transfer deletes the whole transfer as well.
  for (Entry* e : ctx.fetch<Entry>())
    if (e->entry() && e->note() == "from a new account") deleteThroughTheEditor(*e);
  expectBalancesMatchEntries("after deleting a transfer by its incoming leg");
  EXPECT_NEAR(account("Wallet")->balance(), 0, 1e-9);
}

}  // namespace
}  // namespace brellow
