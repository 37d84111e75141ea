/*
 * Fills a store that has no categories with the listed currencies, two accounts and 22 categories,
 * and also hands out fresh default categories and accounts on request. Both uses share
 * makeCategories and makeAccounts, whose derived flag picks between ids computed from names and
 * random ones. Seeding inserts the currencies first, because the accounts link to the main one,
 * and saves everything once at the end.
 */
#include "records/sample_data.h"

#include <sstream>

#include "platform/strings.h"

namespace brellow {
namespace {

struct CategorySeed {
  const char* type;
  // Counts within one type, so Home and Salary are both 0.
  int order;
  // The untranslated name. It feeds the derived id as well as the shown name, so rewording it
  // gives the record a new identity on devices that seed afterwards.
  const char* name;
  const char* icon;
  const char* color;
};

// Three icons carry the emoji presentation selector U+FE0F after their base character.
const CategorySeed kCategories[] = {
    {"expense", 0, "Home", "\U0001F3E1", "violet"},
    {"expense", 1, "Groceries", "\U0001F6D2", "red"},
    {"expense", 2, "Eating Out", "\U0001F37D\uFE0F", "red"},
    {"expense", 3, "Food Delivery", "\U0001F961", "red"},
    {"expense", 4, "Coffee", "\u2615", "red"},
    {"expense", 5, "Car", "\U0001F697", "blue"},
    {"expense", 6, "Taxi", "\U0001F695", "blue"},
    {"expense", 7, "Public Transportation", "\U0001F68C", "blue"},
    {"expense", 8, "Health", "\U0001F3E5", "orange"},
    {"expense", 9, "Sport", "\U0001F3CB\uFE0F", "orange"},
    {"expense", 10, "Subscriptions", "\U0001F4C6", "purple"},
    {"expense", 11, "Tech", "\U0001F4F1", "purple"},
    {"expense", 12, "Entertainment", "\U0001F37F", "purple"},
    {"expense", 13, "Personal", "\U0001F486", "purple"},
    {"expense", 14, "Clothing", "\U0001F455", "purple"},
    {"expense", 15, "Gifts", "\U0001F381", "grey"},
    {"expense", 16, "Education", "\U0001F4DA", "grey"},
    {"expense", 17, "Business", "\U0001F4B8", "grey"},
    {"expense", 18, "Charity", "\U0001F397\uFE0F", "grey"},
    {"expense", 19, "Pets", "\U0001F43E", "grey"},
    {"income", 0, "Salary", "\U0001F454", "green"},
    {"income", 1, "Revenue", "\U0001F4CA", "yellow"},
};

struct AccountSeed {
  int order;
  const char* name;
  const char* icon;
};

const AccountSeed kAccounts[] = {
    {0, "Bank Account", "\U0001F4B3"},
    {1, "Cash", "\U0001F4B5"},
};

// Each piece but the last ends in a space; without it the codes on either side of a join would run
// together as one.
const char* const kCurrencyList =
    "AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BRL BSD BTN BWP BYN BZD CAD CDF CHF "
    "CLP CNY COP CRC CUC CUP CVE CZK DJF DKK DOP DZD EGP ERN ETB EUR FJD FKP GBP GEL GGP GHS GIP GMD GNF GTQ GYD HKD "
    "HNL HRK HTG HUF IDR ILS IMP INR IQD IRR ISK JEP JMD JOD JPY KES KGS KHR KMF KPW KRW KWD KYD KZT LAK LBP LKR LRD "
    "LSL LYD MAD MDL MGA MKD MMK MNT MOP MRU MUR MVR MWK MXN MYR MZN NAD NGN NIO NOK NPR NZD OMR PAB PEN PGK PHP PKR "
    "PLN PYG QAR RON RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP SLL SOS SRD SSP STN SVC SYP SZL THB TJS TMT TND TOP TRY "
    "TTD TWD TZS UAH UGX USD UYU UZS VND VUV WST XAF XCD XDR XOF XPF YER ZAR ZMW";

// The defaults a first start seeds take their ids from their names in this namespace: two
// devices that seed before either hears of the other make the same records, which the sync
// then meets instead of doubling.
const Uuid kSeedNamespace = *Uuid::parse("6C1E8C52-3F0B-4E57-9B2A-2D8A6E4F7B10");

// Joins kind and name before hashing, so equal names of different kinds get different ids:
// "category/expense/Home", "account/Cash", "currency/USD". Changing the namespace or the format
// changes every seeded id, and devices seeded before and after would no longer match.
Uuid seedId(const std::string& kind, const std::string& name) { return Uuid::named(kSeedNamespace, kind + "/" + name); }

// With derived set, each category gets the same id and key on every call; otherwise both are
// random and each call gives distinct records.
std::vector<std::shared_ptr<Category>> makeCategories(bool derived) {
  std::vector<std::shared_ptr<Category>> out;
  for (const auto& seed : kCategories) {
    std::shared_ptr<Category> c = Category::create();
    if (derived) {
      const Uuid id = seedId(std::string("category/") + seed.type, seed.name);
      // The key is fixed when the record is constructed, so a derived one needs a new object
      // rather than a setter.
      c = std::make_shared<Category>(keyFromUuid(id));
      c->setId(id);
    }
    c->setType(seed.type);
    c->setOrder(seed.order);
    // Translation comes after the id is taken from seed.name, so devices in different languages
    // still agree on the id.
    c->setName(localized(seed.name));
    c->setIcon(seed.icon);
    c->setColor(seed.color);
    out.push_back(c);
  }
  return out;
}

// Links every account to the given currency, with a zero balance. The ids follow the same derived
// rule as in makeCategories.
std::vector<std::shared_ptr<Account>> makeAccounts(Currency* currency, bool derived) {
  std::vector<std::shared_ptr<Account>> out;
  for (const auto& seed : kAccounts) {
    std::shared_ptr<Account> a = Account::create();
    if (derived) {
      const Uuid id = seedId("account", seed.name);
      a = std::make_shared<Account>(keyFromUuid(id));
      a->setId(id);
    }
    a->setOrder(seed.order);
    a->setName(localized(seed.name));
    a->setIcon(seed.icon);
    a->setCurrency(currency);
    a->setBalance(0);
    a->setIsActive(true);
    out.push_back(a);
  }
  return out;
}

}  // namespace

// The list is split at whitespace on the first call and kept; later calls return the same vector.
const std::vector<std::string>& SampleData::currencyCodes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    std::istringstream in(kCurrencyList);
    for (std::string code; in >> code;) out.push_back(code);
    return out;
  }();
  return codes;
}

std::vector<std::shared_ptr<Category>> SampleData::defaultCategories() { return makeCategories(false); }

std::vector<std::shared_ptr<Account>> SampleData::defaultAccounts(Currency* currency) {
  return makeAccounts(currency, false);
}

// Only the categories decide whether the store is empty: a single one stops the seeding, even if
// there are no currencies or accounts.
void SampleData::seed(Container& container, const std::optional<std::string>& localCurrencyCode) {
  Context& ctx = container.mainContext();
  std::size_t categories = 0;
  try {
    categories = ctx.fetchCount<Category>();
  } catch (const StoreError&) {
    categories = 0;  // an unreadable list counts as none
  }
  if (categories > 0) return;

  const std::string local = localCurrencyCode.value_or("USD");
  Currency* main = nullptr;
  for (const auto& code : currencyCodes()) {
    auto c = std::make_shared<Currency>(keyFromUuid(seedId("currency", code)));
    c->setCode(code);
    c->setRate(1.0);
    c->setIsShortSymbol(false);
    c->setIsAutomaticUpdates(true);
    // Selected and current go to the same single currency. With "EUR" as the local code, EUR gets
    // both flags and the others neither.
    c->setIsSelected(code == local);
    c->setIsCurrent(code == local);
    ctx.insert(c);
    // The plain pointer outlives the loop's shared_ptr because the context owns the record once it
    // is inserted.
    if (code == local) main = c.get();
  }
  for (auto& a : makeAccounts(main, true)) ctx.insert(a);
  for (auto& c : makeCategories(true)) ctx.insert(c);
  try {
    ctx.save();
  } catch (const StoreError&) {
    // The records stay in the context and go out with the next save that succeeds.
  }
}

}  // namespace brellow
