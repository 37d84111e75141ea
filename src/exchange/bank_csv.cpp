/*
 * Reads a bank's CSV export into transactions, working out what the caller has not chosen: the
 * separator, the header line, the role of each column, the date pattern and the decimal mark.
 * readBankCsv runs these steps in that order because each rests on the one before: columns need a
 * parsed header, and dates and amounts need their columns. Findings go into the layout as they are
 * made. Broken quotes throw, an unusable choice of columns or dates ends the read with a problem
 * text, and a bad row is merely listed as unread. The column text functions convert between
 * BankColumns and role=HEADER pairs.
 */
#include "exchange/bank_csv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>

#include "exchange/bank_amounts.h"
#include "exchange/bank_dates.h"
#include "exchange/csv_reader.h"
#include "exchange/text_matching.h"

namespace brellow {

namespace {

// How many lines the shape is judged from, counted after any lines the caller skips.
constexpr std::size_t kShapeLines = 64;
constexpr std::array<char, 3> kSeparators{',', ';', '\t'};

// The first lines of the text, without their line ends.
std::vector<std::string_view> firstLines(std::string_view text, std::size_t most) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size() && lines.size() < most) {
    std::size_t end = text.find('\n', at);
    // The last line may lack a line end; it then runs to the end of the text. A text that does end
    // in one gets no extra empty line.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Fields of one line split at `separator` outside quotes; 0 for a blank line.
std::size_t fieldCount(std::string_view line, char separator) {
  if (trimmedText(line).empty()) return 0;
  std::size_t fields = 1;
  bool quoted = false;
  for (char c : line) {
    // A doubled quote inside a quoted field flips this twice, so the field stays quoted and a
    // separator after it is still not counted.
    if (c == '"') quoted = !quoted;
    if (c == separator && !quoted) ++fields;
  }
  return fields;
}

// How well a separator fits: `score` is the number of lines that share the most convincing field
// count times that count, `header` the index of the line taken as the header.
struct ShapeScore {
  std::size_t score = 0;
  std::size_t fields = 0;
  std::size_t header = 0;
};

ShapeScore scoreSeparator(const std::vector<std::string_view>& lines, char separator, std::optional<std::size_t> skip) {
  std::vector<std::size_t> counts;
  counts.reserve(lines.size());
  for (auto line : lines) counts.push_back(fieldCount(line, separator));
  const std::size_t from = skip.value_or(0);
  // Tallies how many lines have each field count. Lines with fewer than two fields, such as titles
  // and blank lines, say nothing for the separator and are left out.
  std::map<std::size_t, std::size_t> howOften;
  for (std::size_t i = from; i < counts.size(); ++i)
    if (counts[i] >= 2) ++howOften[counts[i]];
  // The map runs from few fields to many, so with >= a tie goes to the larger count: six lines of
  // two fields and four of three both score 12, and three fields win.
  ShapeScore best;
  for (const auto& [fields, lines] : howOften)
    if (lines * fields >= best.score) best = {lines * fields, fields, 0};
  if (best.fields == 0) return {};
  if (skip) {
    best.header = *skip;
    return best;
  }
  best.header = from;
  // The header is the first line with the winning count whose next line that is not blank has it
  // too, or that has none after it. With counts 5, 2, 5, 5 the first line is passed over, since a
  // line of two follows, and index 2 is chosen.
  for (std::size_t i = from; i < counts.size(); ++i) {
    if (counts[i] != best.fields) continue;
    std::size_t next = i + 1;
    while (next < counts.size() && counts[next] == 0) ++next;
    if (next >= counts.size() || counts[next] == best.fields) {
      best.header = i;
      break;
    }
  }
  return best;
}

// Words banks head their columns with, most telling first; compared trimmed and lower-cased.
struct RoleWords {
  std::string_view role;
  std::vector<std::string_view> words;
};

// The order of the roles matters to guessBankColumns: a header claimed by an earlier role is no
// longer open to a later one. Within a role, an earlier word beats a later one.
const std::vector<RoleWords>& roleWords() {
  static const std::vector<RoleWords> words{
      {"date",
       {"date",         "datum",           "buchungstag", "buchungsdatum",   "booking date",   "transaction date",
        "posting date", "posted date",     "trans. date", "trans date",      "date opération", "date d'opération",
        "fecha",        "fecha operación", "data",        "data operazione", "boekingsdatum",  "value date",
        "wertstellung", "valutadatum",     "valuta"}},
      {"debit",
       {"debit", "debit amount", "debits", "withdrawal", "withdrawals", "withdrawal amount", "paid out", "money out",
        "out", "soll", "ausgang", "belastung", "débit", "cargo", "addebiti"}},
      {"credit",
       {"credit", "credit amount", "credits", "deposit", "deposits", "deposit amount", "paid in", "money in", "in",
        "haben", "eingang", "gutschrift", "crédit", "abono", "accrediti"}},
      {"amount",
       {"amount", "betrag", "umsatz", "montant", "importe", "importo", "bedrag", "value", "transaction amount",
        "amount (eur)", "amount (usd)", "betrag (eur)", "betrag (€)"}},
      {"currency",
       {"currency", "währung", "waehrung", "devise", "monnaie", "moneda", "divisa", "valuta (iso)", "munt", "ccy"}},
      {"category", {"category", "kategorie", "catégorie", "categoría", "categoria", "categorie"}},
      {"note",
       {"description",
        "payee",
        "name",
        "merchant",
        "details",
        "memo",
        "narrative",
        "counterparty",
        "beguenstigter/zahlungspflichtiger",
        "begünstigter/zahlungspflichtiger",
        "auftraggeber / begünstigter",
        "auftraggeber/empfänger",
        "auftraggeber / empfänger",
        "empfänger",
        "zahlungsempfänger",
        "name zahlungsbeteiligter",
        "verwendungszweck",
        "buchungstext",
        "libellé",
        "libelle",
        "bénéficiaire",
        "concepto",
        "descripción",
        "beneficiario",
        "descrizione",
        "omschrijving",
        "naam / omschrijving",
        "reference",
        "transaction description",
        "text"}},
  };
  return words;
}

// The header names as they compare.
std::vector<std::string> comparableHeader(const std::vector<std::string>& header) {
  std::vector<std::string> out;
  out.reserve(header.size());
  for (const auto& h : header) out.push_back(comparableText(h));
  return out;
}

std::optional<std::size_t> headerIndex(const std::vector<std::string>& header, const std::string& name) {
  if (name.empty()) return std::nullopt;
  // The exact spelling goes first, so of two headers that differ only in a way comparableText
  // ignores, each can still be chosen by its own name.
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  const std::string wanted = comparableText(name);
  for (std::size_t i = 0; i < header.size(); ++i)
    if (comparableText(header[i]) == wanted) return i;
  return std::nullopt;
}

// The line that holds `offset`, counted from 1. The offset is cut to the text's size so that the
// count stays inside the text.
std::size_t lineOfOffset(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 +
         static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The text from the start of line `skip` on.
std::string_view fromLine(std::string_view text, std::size_t skip) {
  // Skipping more lines than there are leaves an empty view, not an error.
  std::size_t at = 0;
  for (std::size_t i = 0; i < skip && at < text.size(); ++i) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  return text.substr(at);
}

std::string headerList(const std::vector<std::string>& header) {
  std::string out;
  for (const auto& h : header) out += (out.empty() ? "" : ", ") + h;
  return out;
}

}  // namespace

std::string* columnOfRole(BankColumns& c, std::string_view role) {
  if (role == "date") return &c.date;
  if (role == "amount") return &c.amount;
  if (role == "debit") return &c.debit;
  if (role == "credit") return &c.credit;
  if (role == "note") return &c.note;
  if (role == "category") return &c.category;
  if (role == "currency") return &c.currency;
  return nullptr;
}

// Shares the lookup of the overload above. The cast is sound because that overload only takes an
// address, and the result is const again.
const std::string* columnOfRole(const BankColumns& c, std::string_view role) {
  return columnOfRole(const_cast<BankColumns&>(c), role);
}

BankColumns parseBankColumns(std::string_view text) {
  // Where each "role=" starts: at the start, or after a comma.
  std::vector<std::pair<std::size_t, std::string_view>> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A header name may itself hold commas, so a comma starts a new pair only when a role and "="
    // follow it. In "note=Name, Ort,amount=Betrag" pairs start at 0 and 15, and the note column is
    // "Name, Ort".
    if (i != 0 && text[i - 1] != ',') continue;
    std::size_t at = i;
    while (at < text.size() && text[at] == ' ') ++at;
    for (std::string_view role : kBankColumnRoles)
      if (text.substr(at, role.size()) == role && text.substr(at + role.size(), 1) == "=") starts.emplace_back(i, role);
  }
  // Text before the first pair would otherwise be dropped silently, so a first pair that does not
  // start at 0 is an error.
  if (starts.empty() || starts.front().first != 0)
    throw BankFileError(
        "--columns takes role=HEADER pairs separated by commas (roles: date, amount, debit, credit, "
        "note, category, currency)");
  BankColumns columns;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const auto [begin, role] = starts[k];
    const std::size_t valueStart = text.find('=', begin) + 1;
    // A value ends at the comma before the next pair, hence the minus one; the last value runs to
    // the end.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1].first - 1 : text.size();
    std::string* slot = columnOfRole(columns, role);
    // A filled slot means the role came before. This works because an empty value is refused just
    // below.
    if (!slot->empty()) throw BankFileError("--columns names the " + std::string(role) + " column twice");
    *slot = std::string(trimmedText(text.substr(valueStart, end - valueStart)));
    if (slot->empty()) throw BankFileError("--columns gives the " + std::string(role) + " column no header name");
  }
  return columns;
}

// Writes the pairs in the form parseBankColumns takes, in the order of kBankColumnRoles and
// without the roles that have no column.
std::string bankColumnsText(const BankColumns& columns) {
  std::string out;
  for (std::string_view role : kBankColumnRoles) {
    const std::string& name = *columnOfRole(columns, role);
    if (name.empty()) continue;
    out += (out.empty() ? "" : ",") + std::string(role) + "=" + name;
  }
  return out;
}

CsvShape detectCsvShape(std::string_view text, std::optional<char> separator, std::optional<std::size_t> skip) {
  // The skipped lines are added to the limit, so a large skip still leaves up to 64 lines to
  // judge.
  const auto lines = firstLines(text, kShapeLines + skip.value_or(0));
  CsvShape shape;
  ShapeScore best;
  for (char s : kSeparators) {
    if (separator && s != *separator) continue;
    const ShapeScore score = scoreSeparator(lines, s, skip);
    // More fields win a tie: a decimal comma in every row is no column.
    if (score.score > best.score || (score.score == best.score && score.fields > best.fields)) {
      best = score;
      shape.separator = s;
    }
  }
  // A separator the caller chose holds even when no line splits at it and nothing scored.
  if (separator) shape.separator = *separator;
  shape.skip = skip ? *skip : best.header;
  return shape;
}

BankColumns guessBankColumns(const std::vector<std::string>& header) {
  const std::vector<std::string> names = comparableHeader(header);
  // Marks headers already given to a role, so that one column does not serve two.
  std::vector<bool> taken(names.size(), false);
  BankColumns columns;
  for (const RoleWords& role : roleWords()) {
    std::string* slot = columnOfRole(columns, role.role);
    // The exact word first, then a header that starts with it ("Betrag (EUR)", "Amount in USD").
    for (int pass = 0; pass < 2 && slot->empty(); ++pass) {
      // Words are the outer loop, so the more telling word wins whatever the column order: with
      // "Wertstellung" before "Buchungstag" the date is still "Buchungstag".
      for (std::string_view word : role.words) {
        for (std::size_t i = 0; i < names.size() && slot->empty(); ++i) {
          if (taken[i]) continue;
          // The second pass wants a word of four letters or more followed by a space or one of
          // (/-: so that short words such as "in" do not match the start of unrelated headers and
          // "date" does not match "Dateiname".
          const bool match = pass == 0
                                 ? names[i] == word
                                 : word.size() >= 4 && names[i].starts_with(word) && names[i].size() > word.size() &&
                                       std::string_view(" (/-:").find(names[i][word.size()]) != std::string_view::npos;
          if (match) {
            *slot = header[i];
            taken[i] = true;
          }
        }
        if (!slot->empty()) break;
      }
    }
  }
  // A file may have a signed amount next to debit and credit columns. readBankCsv refuses both
  // together, so the guess keeps the amount.
  if (!columns.amount.empty()) {
    columns.debit.clear();
    columns.credit.clear();
  }
  return columns;
}

std::vector<std::string> bankCsvHeader(std::string_view text, char separator, std::size_t skip) {
  const auto lines = firstLines(fromLine(text, skip), 1);
  if (lines.empty()) return {};
  // Only the header line itself is parsed, so damaged quotes further down do not matter here.
  // Broken quotes in this line give an empty list, the same as no line at all.
  try {
    return readCsv(lines.front(), separator).header;
  } catch (const CsvError&) {
    return {};
  }
}

BankRead readBankCsv(const DecodedText& decoded, const BankCsvChoices& choices, BankCsvLayout& layout) {
  BankRead read;
  const std::string_view text = decoded.text;
  layout.encoding = decoded.encoding;
  layout.byteOrderMark = decoded.byteOrderMark;
  const CsvShape shape = detectCsvShape(text, choices.separator, choices.skip);
  layout.separator = shape.separator;
  layout.skip = shape.skip;

  const std::string_view body = fromLine(text, shape.skip);
  CsvTable table;
  try {
    table = readCsv(body, shape.separator);
  } catch (const CsvError& e) {
    // An offset at the end of the text means the reader ran out while still inside quotes, so
    // there is no useful line to name.
    if (e.offset() >= body.size()) throw BankFileError("a quote in the file is never closed");
    const std::size_t line = shape.skip + lineOfOffset(body, e.offset());
    throw BankFileError("the file's quotes break at line " + std::to_string(line) +
                        " (a quote inside a field that does not start with one, or text after a closing quote)");
  }
  // Header and columns are stored before the checks below can return, so a caller that gets a
  // problem still has the header names to choose from.
  layout.header = table.header;
  layout.columns = choices.columns ? *choices.columns : guessBankColumns(table.header);
  read.rows = table.rows.size();

  const BankColumns& c = layout.columns;
  const auto date = headerIndex(table.header, c.date);
  const auto amount = headerIndex(table.header, c.amount);
  const auto debit = headerIndex(table.header, c.debit);
  const auto credit = headerIndex(table.header, c.credit);
  const auto note = headerIndex(table.header, c.note);
  const auto category = headerIndex(table.header, c.category);
  const auto currency = headerIndex(table.header, c.currency);
  for (std::string_view role : kBankColumnRoles) {
    const std::string& name = *columnOfRole(c, role);
    // headerIndex gives none both for a role without a column and for a name the header lacks.
    // This loop catches the second case, so further down none simply means not chosen.
    if (!name.empty() && !headerIndex(table.header, name)) {
      read.problem = "the header has no column " + name + " (it has " + headerList(table.header) + ")";
      return read;
    }
  }
  if (!date) {
    read.problem = "choose the column that holds the date";
    return read;
  }
  if (amount && (debit || credit)) {
    read.problem = "choose either an amount column or debit and credit columns, not both";
    return read;
  }
  if (!amount && !debit && !credit) {
    read.problem = "choose the column that holds the amount (or the debit and credit columns)";
    return read;
  }

  // A row may be shorter than the header; the cells it lacks read as empty.
  auto cell = [](const std::vector<std::string>& row, std::optional<std::size_t> column) -> std::string_view {
    if (!column || *column >= row.size()) return {};
    return row[*column];
  };

  // Each distinct date is read once: files repeat the same few days.
  DaysByText days;
  days.reserve(1024);
  for (const auto& row : table.rows) days.try_emplace(trimmedText(cell(row, date)), std::nullopt);
  // The distinct dates are handed over together, so one pattern can be settled for the whole file
  // before the rows are read.
  FileDates dates = readFileDates(days, choices.datePattern);
  if (!dates.problem.empty()) {
    read.problem = std::move(dates.problem);
    return read;
  }
  layout.datePattern = std::move(dates.pattern);
  layout.datePatterns = std::move(dates.patterns);
  layout.dateDetected = dates.detected;

  if (choices.decimalMark) {
    layout.decimalMark = *choices.decimalMark;
  } else {
    // Cells of the amount, debit and credit columns are judged together, because one decimal mark
    // serves them all.
    std::vector<std::string_view> cells;
    cells.reserve(table.rows.size() * (amount ? 1 : 2));
    for (const auto& row : table.rows)
      for (auto column : {amount, debit, credit})
        if (column) cells.push_back(cell(row, column));
    layout.decimalMark = detectDecimalMark(cells, localeDecimalMark());
    layout.decimalDetected = true;
  }

  read.transactions.reserve(table.rows.size());
  const std::size_t firstLine = shape.skip + 2;  // the header is the line before
  // Each row ends either as one transaction or as one unread entry: the first check that fails
  // records its reason and moves on to the next row.
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    const std::size_t line = firstLine + r;
    auto unread = [&](UnreadReason reason, std::string_view text) {
      read.unread.push_back({line, reason, std::string(trimmedText(text))});
    };
    const std::string_view dateText = trimmedText(cell(row, date));
    if (dateText.empty()) {
      unread(UnreadReason::noDate, {});
      continue;
    }
    // The lookup is not tested for a miss: it relies on the loop above having entered the date of
    // each row, trimmed in the same way.
    const std::optional<Date>& day = days.find(dateText)->second;
    if (!day) {
      unread(UnreadReason::badDate, dateText);
      continue;
    }
    double value = 0;
    if (amount) {
      const std::string_view a = cell(row, amount);
      if (trimmedText(a).empty()) {
        unread(UnreadReason::noAmount, {});
        continue;
      }
      const auto v = readBankAmount(a, layout.decimalMark);
      if (!v) {
        unread(UnreadReason::badAmount, a);
        continue;
      }
      value = *v;
    } else {
      const std::string_view d = cell(row, debit), k = cell(row, credit);
      const bool hasDebit = !trimmedText(d).empty(), hasCredit = !trimmedText(k).empty();
      // An empty cell counts as 0, so the filled one decides. The case of two empty cells is
      // caught next, before those zeros could pass for a real amount.
      const auto dv = hasDebit ? readBankAmount(d, layout.decimalMark) : std::optional<double>(0);
      const auto kv = hasCredit ? readBankAmount(k, layout.decimalMark) : std::optional<double>(0);
      if (!hasDebit && !hasCredit) {
        unread(UnreadReason::noAmount, {});
        continue;
      }
      if (!dv || !kv) {
        unread(UnreadReason::badAmount, !dv ? d : k);
        continue;
      }
      // Banks may fill the unused column with zero, so only two amounts other than zero conflict:
      // debit "12.50" with credit "0.00" gives -12.5. Two zeros fall through to the zero check
      // below.
      if (*dv != 0 && *kv != 0) {
        unread(UnreadReason::debitAndCredit, std::string(trimmedText(d)) + " / " + std::string(trimmedText(k)));
        continue;
      }
      // A debit is money out whichever sign the bank writes it with; a credit money in.
      value = *dv != 0 ? -std::abs(*dv) : std::abs(*kv);
    }
    // A zero has no direction, so it could be neither an expense nor an income.
    if (value == 0) {
      unread(UnreadReason::zeroAmount, amount ? cell(row, amount) : std::string_view("0"));
      continue;
    }
    BankTransaction t;
    t.line = line;
    t.day = *day;
    t.amount = value;
    t.note = std::string(trimmedText(cell(row, note)));
    t.category = std::string(trimmedText(cell(row, category)));
    t.currency = std::string(trimmedText(cell(row, currency)));
    read.transactions.push_back(std::move(t));
  }
  return read;
}

}  // namespace brellow
