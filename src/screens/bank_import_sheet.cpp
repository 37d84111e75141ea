/*
 * Holds the steps between a bank's file and the sheet that asks how to read it. readBankSheet
 * reads the bytes with the present choices, applyBankRead puts the result in the sheet, and
 * bankSheetData turns it into template values. When the form comes back, chooseFromForm changes
 * the choices by comparing them with the last reading, and the bytes have to be read again for the
 * change to show. rememberMapping keeps a CSV file's mapping under the sheet's name.
 */
#include "screens/bank_import_sheet.h"

#include <algorithm>
#include <charconv>

#include "core/money.h"
#include "exchange/bank_dates.h"
#include "exchange/text_matching.h"
#include "platform/date_text.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow::web {
namespace {

TemplateData t(std::string_view key) { return text(localized(key)); }

constexpr std::size_t kUnreadShown = 20;
constexpr std::size_t kSkipChoices = 20;

struct RoleTitle {
  std::string_view role, title;
};
// The role words also make the form's field names, such as "col-date", so bankSheetData and
// chooseFromForm must share this list. Both dereference what columnOfRole returns, so a role added
// here must be known to it.
constexpr RoleTitle kRoleTitles[] = {{"date", "Date"},        {"amount", "Amount"},    {"debit", "Debit"},
                                     {"credit", "Credit"},    {"note", "Description"}, {"category", "Category"},
                                     {"currency", "Currency"}};

TemplateData option(const std::string& value, const std::string& name, bool selected) {
  TemplateData o;
  o.set("value", text(value));
  o.set("name", text(name));
  o.set("selected", selected);
  return o;
}

TemplateData row(std::string_view title, std::size_t count) {
  TemplateData d;
  d.set("title", t(title));
  d.set("count", text(std::to_string(count)));
  return d;
}

TemplateData select(std::string_view name, std::string_view title, TemplateList options) {
  TemplateData d;
  d.set("name", text(std::string(name)));
  d.set("title", t(title));
  d.set("options", options);
  return d;
}

// A tab goes out as the word "tab", which chooseFromForm turns back into the character; other
// separators are sent as they are.
std::string separatorValue(char s) { return s == '\t' ? "tab" : std::string(1, s); }

// An absent field and an empty one look the same to the callers.
std::string field(const WebRequest& r, const std::string& name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? std::string() : it->second;
}

}  // namespace

std::filesystem::path bankBookFile(const Container& container) {
  return container.path().parent_path() / std::string(BankImportBook::kFileName);
}

BankSheetRead readBankSheet(const std::string& bytes, BankImportChoices choices, std::optional<Uuid> accountId,
                            Container& container) {
  BankSheetRead out;
  try {
    auto ctx = container.newContext();
    if (accountId) {
      if (const Account* a = fetchAccount(*ctx, *accountId)) choices.accountKey = a->storeKey();
    }
    BankImportBook book(bankBookFile(container));
    const std::vector<BankMap> maps = book.maps();
    choices.rules = book.rules();
    out.read = readBankImport(bytes, choices, maps, *ctx);
    // Goes from the key the reading settled on back to an id, which the sheet's account list
    // needs. Without a match accountId stays empty.
    if (out.read->accountKey)
      for (const Account* a : fetchAllAccounts(*ctx))
        if (a->storeKey() == *out.read->accountKey) out.accountId = a->id();
  } catch (const BankFileError& e) {
    out.read.reset();
    out.refused = e.what();
  } catch (const std::exception& e) {
    // The reading may be set already when the account lookup throws, so it is dropped: a refusal
    // comes without a reading. The sheet gets a general reason and the details go to the log.
    out.read.reset();
    out.refused = "the store cannot be read";
    logLine(std::string("Failed reading the bank file: ") + e.what());
  }
  return out;
}

void applyBankRead(BankSheet& sheet, BankSheetRead found) {
  sheet.refused = std::move(found.refused);
  sheet.read = std::move(found.read);
  sheet.accountId = found.accountId;
  // Only an empty name is filled, so a name already in the sheet survives a new reading. The
  // account, in contrast, is replaced even by none.
  if (sheet.read && sheet.mapName.empty() && sheet.read->mapName) sheet.mapName = *sheet.read->mapName;
}

void chooseFromForm(BankSheet& sheet, const WebRequest& request) {
  // Set before the early returns, so it holds for OFX and QIF files as well.
  sheet.choices.findMap = false;
  sheet.choices.mapName.reset();
  BankCsvChoices& c = sheet.choices.csv;
  sheet.accountId = Uuid::parse(field(request, "account"));
  if (!sheet.read || sheet.read->kind == BankFileKind::ofx) return;
  const BankCsvLayout& was = sheet.read->layout;

  if (const std::string pattern = field(request, "dateFormat"); !pattern.empty())
    c.datePattern = pattern;
  else
    c.datePattern.reset();
  // Anything but a comma or a point leaves the earlier choice in place.
  if (const std::string mark = field(request, "decimal"); mark == "," || mark == ".") c.decimalMark = mark.front();
  // A QIF form asks for just the date format and the decimal mark besides the account.
  if (sheet.read->kind != BankFileKind::csv) return;

  const std::optional<TextEncoding> encoding = encodingFromWord(field(request, "encoding"));
  const std::string separator = field(request, "separator");
  const std::optional<char> sep = separator == "tab"                     ? std::optional<char>('\t')
                                  : separator == "," || separator == ";" ? std::optional<char>(separator.front())
                                                                         : std::nullopt;
  std::size_t skip = was.skip;
  const std::string skipText = field(request, "skip");
  // from_chars leaves skip alone when it finds no number or one too large, so "" keeps the last
  // reading's value while "3" gives 3.
  std::from_chars(skipText.data(), skipText.data() + skipText.size(), skip);
  // Compared with what the last reading used, not with the earlier choices: with ';' in the
  // layout, a form that sends "," is reshaped, and one that sends ";" is not.
  const bool reshaped = (encoding && *encoding != was.encoding) || (sep && *sep != was.separator) || skip != was.skip;
  if (encoding) c.encoding = encoding;
  if (sep) c.separator = sep;
  c.skip = skip;
  if (reshaped) {
    // Another header: its columns are found anew, and so is the way its dates are written.
    c.columns.reset();
    c.datePattern.reset();
    // The column fields of this form name the old header's columns, so they are left unread.
    return;
  }
  BankColumns columns;
  for (const RoleTitle& r : kRoleTitles) *columnOfRole(columns, r.role) = field(request, "col-" + std::string(r.role));
  c.columns = columns;
}

bool canSaveBank(const BankSheet& sheet, const AppViewModel& vm) {
  if (!sheet.read || !sheet.read->canSave()) return false;
  // The account counts through the reading's own key, so one chosen after that reading does not
  // count until the bytes are read again.
  return !vm.prefs().useAccounts() || sheet.read->accountKey.has_value();
}

TemplateData bankSheetData(const BankSheet& sheet, AppViewModel& vm, bool inProgress) {
  TemplateData d;
  // sheet.read must be set; a refused file has no values here.
  const BankImportRead& read = *sheet.read;
  const bool csv = read.kind == BankFileKind::csv;
  const bool ofx = read.kind == BankFileKind::ofx;
  d.set("csv", csv);
  d.set("bankIntro", t(csv   ? "Choose what the file’s columns hold. Nothing is saved until you tap Save data."
                       : ofx ? "An OFX statement. Nothing is saved until you tap Save data."
                             : "A QIF file. Nothing is saved until you tap Save data."));

  const bool accounts = vm.prefs().useAccounts();
  d.set("hasAccount", accounts);
  if (accounts) {
    TemplateList options;
    options.push_back(option("", localized("Choose an Account"), !sheet.accountId));
    for (const Account* a : fetchActiveAccounts(vm.mainContext()))
      options.push_back(
          option(a->id().toString(), a->icon() + " " + a->name(), sheet.accountId && *sheet.accountId == a->id()));
    d.set("accountHeader", t("Account"));
    d.set("accountSelect", select("account", "Book On", options));
  }

  const BankCsvLayout& layout = read.layout;
  TemplateList columns;
  if (csv) {
    for (const RoleTitle& r : kRoleTitles) {
      const std::string& chosen = *columnOfRole(layout.columns, r.role);
      TemplateList options;
      options.push_back(option("", localized("None"), chosen.empty()));
      for (const std::string& h : layout.header)
        if (!h.empty()) options.push_back(option(h, h, h == chosen));
      columns.push_back(select("col-" + std::string(r.role), r.title, options));
    }
  }
  d.set("columns", columns);
  d.set("columnsHeader", t("Columns"));
  d.set("readingHeader", t("Reading"));

  TemplateList reading;
  if (!ofx) {
    std::vector<std::string> patterns = layout.datePatterns;
    for (std::string_view p : {"dd/MM/yyyy", "MM/dd/yyyy", "yyyy-MM-dd", "dd.MM.yyyy"}) patterns.emplace_back(p);
    // The pattern in use goes first, then those the layout lists, then the four common ones; the
    // loop below keeps the first of each. With dd.MM.yyyy in use, it is listed once, at the top.
    if (!layout.datePattern.empty()) patterns.insert(patterns.begin(), layout.datePattern);
    std::vector<std::string> unique;
    for (auto& p : patterns)
      if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
    // While the date format is open, "Choose" is selected and no pattern is, even if the layout
    // has one: 03/04/2024 can be 3 April or March 4.
    const bool askDate = layout.dateAmbiguous() || layout.datePattern.empty();
    TemplateList dates;
    if (askDate) dates.push_back(option("", localized("Choose"), true));
    for (const auto& p : unique) dates.push_back(option(p, p, !askDate && p == layout.datePattern));
    reading.push_back(select("dateFormat", "Date Format", dates));

    TemplateList marks;
    marks.push_back(option(",", localized("Comma (1.234,56)"), layout.decimalMark == ','));
    marks.push_back(option(".", localized("Point (1,234.56)"), layout.decimalMark == '.'));
    reading.push_back(select("decimal", "Decimal Mark", marks));
  }
  if (csv) {
    TemplateList separators;
    for (const auto& [value, name] :
         {std::pair<std::string, std::string_view>{",", "Comma"}, {";", "Semicolon"}, {"tab", "Tab"}})
      separators.push_back(option(value, localized(name), value == separatorValue(layout.separator)));
    reading.push_back(select("separator", "Separator", separators));
    TemplateList encodings;
    for (TextEncoding e : {TextEncoding::utf8, TextEncoding::cp1252, TextEncoding::latin1})
      encodings.push_back(option(std::string(encodingWord(e)), std::string(encodingName(e)), e == layout.encoding));
    reading.push_back(select("encoding", "Encoding", encodings));
    TemplateList skips;
    // Reaches past the usual choices when needed, so that the present value has an option: a skip
    // of 3 gives 0 to 20, a skip of 25 gives 0 to 25.
    for (std::size_t i = 0; i <= std::max(kSkipChoices, layout.skip); ++i)
      skips.push_back(option(std::to_string(i), std::to_string(i), i == layout.skip));
    reading.push_back(select("skip", "Lines Above the Header", skips));
  }
  d.set("reading", reading);
  d.set("hasReading", !reading.empty());

  // Only the first problem is shown: the reading's own, then the missing account, then nothing
  // new. A file with no rows does not get the last one.
  std::string problem = read.problem;
  if (problem.empty() && accounts && !read.accountKey) problem = "choose the account to book the transactions on";
  if (problem.empty() && read.newCount() == 0 && read.rows > 0) problem = "there is nothing new to add";
  d.set("problem", text(problem.empty() ? std::string() : localized("Before saving") + ": " + problem + "."));
  d.set("hasProblem", !problem.empty());

  TemplateList counts;
  counts.push_back(row("New Transactions", read.newCount()));
  counts.push_back(row("Already Imported", read.booking.duplicates));
  counts.push_back(row("Rows That Cannot Be Read", read.unread.size()));
  if (read.booking.byRule > 0) counts.push_back(row("Categories by Rule", read.booking.byRule));
  if (read.booking.withSplits > 0) counts.push_back(row("Splits Left Out", read.booking.withSplits));
  d.set("counts", counts);

  const bool coins = vm.prefs().displayCoinsForScreens();
  TemplateList preview;
  for (const BankPreviewRow& p : read.booking.preview) {
    TemplateData r;
    r.set("icon", text(p.categoryIcon));
    r.set("label", text(p.note.empty() ? p.category : p.note));
    std::string sub = formatSkeleton(p.day, "yMMMd");
    if (!p.category.empty()) sub += " · " + p.category;
    if (p.source == CategorySource::rule) sub += " · " + localized("rule") + " “" + p.rule + "”";
    if (p.duplicate) sub += " · " + localized("already imported");
    r.set("sublabel", text(sub));
    r.set("money", text(moneyText(p.amount, p.currencyCode, false, coins)));
    r.set("positive", p.amount > 0);
    r.set("duplicate", p.duplicate);
    preview.push_back(r);
  }
  d.set("preview", preview);
  d.set("hasPreview", !preview.empty());
  d.set("previewHeader", t("First Rows"));

  TemplateList unread;
  // With 23 unread rows, 20 are listed and unreadMore says "And 3 more."; with 20 or fewer it is
  // empty.
  for (std::size_t i = 0; i < read.unread.size() && i < kUnreadShown; ++i)
    unread.push_back(text(read.unreadText(read.unread[i])));
  d.set("unread", unread);
  d.set("hasUnread", !read.unread.empty());
  d.set("unreadHeader", t("Rows That Cannot Be Read"));
  d.set("unreadMore",
        text(read.unread.size() > kUnreadShown
                 ? localized("And") + " " + std::to_string(read.unread.size() - kUnreadShown) + " " + localized("more.")
                 : std::string()));

  d.set("rememberHeader", t("Remember"));
  d.set("rememberTitle", t("Remember As"));
  d.set("rememberFooter", t("The next file with the same columns is read the same way."));
  // The account's name is only a suggestion for the field and is not written to the sheet, so
  // rememberMapping does not see it unless the form's value is stored there.
  std::string name = sheet.mapName;
  if (name.empty() && accounts && sheet.accountId)
    if (const Account* a = fetchAccount(vm.mainContext(), *sheet.accountId)) name = a->name();
  d.set("mapName", text(name));
  d.set("canSave", canSaveBank(sheet, vm) && !inProgress);
  d.set("saveLabel", t("Save data"));
  return d;
}

void rememberMapping(const BankSheet& sheet, Container& container) {
  // Files other than CSV have no columns to remember, and a name of blanks alone saves nothing.
  if (!sheet.read || sheet.read->kind != BankFileKind::csv || trimmedText(sheet.mapName).empty()) return;
  try {
    auto ctx = container.newContext();
    const Account* account = sheet.accountId ? fetchAccount(*ctx, *sheet.accountId) : nullptr;
    BankImportBook(bankBookFile(container)).saveMap(mapOfRead(sheet.mapName, *sheet.read, account));
  } catch (const std::exception& e) {
    logLine(std::string("Failed remembering the bank file's mapping: ") + e.what());
  }
}

}  // namespace brellow::web
