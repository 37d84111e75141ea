/*
 * Converts amounts between currencies, signs and sums them, and moves them to and from locale
 * text. Totals pass each entry through convert, with signedAmount adding the direction where it
 * matters. Missing currencies are tolerated throughout: conversion then leaves the amount as it is
 * and text falls back to US dollars. Reading typed text goes the other way, filtering characters
 * first and then trying two parsers in turn.
 */
#include "core/money.h"

#include <charconv>

#include "platform/decimal_text.h"
#include "platform/number_format.h"
#include "records/queries.h"

namespace brellow {

Currency* mainCurrency(Context& ctx) {
  try {
    return fetchMainCurrency(ctx);
  } catch (const StoreError&) {
    // Money rules never fail; every reader then works without conversion, in US dollars.
    return nullptr;
  }
}

// Dividing by the source rate gives dollars, and multiplying by the target rate gives the target
// currency: 90 at rate 0.9 is 100 dollars, or 15000 at rate 150. Equal codes return early, so no
// rounding creeps in.
double convert(double amount, const Currency* from, const Currency* to) {
  if (!from || !to) return amount;
  if (from->code() == to->code()) return amount;
  return amount / from->rate() * to->rate();
}

double amountIn(const Entry& entry, const Currency* target) {
  return convert(entry.amount(), entry.currency(), target);
}

double signedAmount(const Entry& entry, const Currency* target) {
  return signedAmount(entry.amount(), entry.currency(), entry.kindFacts(), entry.entry() != nullptr, target);
}

double signedAmount(double amount, const Currency* from, const KindFacts& kind, bool hasSourceLeg,
                    const Currency* target) {
  const double a = convert(amount, from, target);
  switch (shownKind(kind)) {
    case EntryType::income:
      return a;
    case EntryType::transfer:
      // A leg that has a source leg is the receiving side. A transfer of 50 thus counts +50 there
      // and -50 on the sending side, and the two cancel in netTotal.
      return hasSourceLeg ? a : -a;
    case EntryType::expense:
      break;
  }
  return -a;
}

// Ignores direction: an income of 100 and an expense of 30 give 130 here and 70 in netTotal.
double grossTotal(std::span<Entry* const> entries, const Currency* target) {
  double total = 0;
  for (const Entry* e : entries) total += amountIn(*e, target);
  return total;
}

double netTotal(std::span<Entry* const> entries, const Currency* target) {
  double total = 0;
  for (const Entry* e : entries) total += signedAmount(*e, target);
  return total;
}

bool isExpenseLike(const Entry& entry) { return isExpenseLike(entry.kindFacts()); }

std::string moneyText(double value, std::string_view code, bool isShortSymbol, bool displayCoins) {
  const int digits = displayCoins ? 2 : 0;
  return formatCurrency(
      value, code,
      CurrencyStyle{.narrowSymbol = isShortSymbol, .minFractionDigits = digits, .maxFractionDigits = digits});
}

std::string moneyText(double value, const Currency* currency, bool displayCoins) {
  if (!currency) return moneyText(value, kFallbackCurrencyCode, false, displayCoins);
  return moneyText(value, currency->code(), currency->isShortSymbol(), displayCoins);
}

std::string amountEntryText(std::string_view typed, const Currency* currency) {
  const std::string_view code = currency ? std::string_view(currency->code()) : kFallbackCurrencyCode;
  // The typed digits are ASCII, so the layout is taken with ASCII digits too, or a locale with
  // its own digits would never show "999" to replace.
  std::string text = formatCurrency(999, code,
                                    CurrencyStyle{.narrowSymbol = currency && currency->isShortSymbol(),
                                                  .minFractionDigits = 0,
                                                  .maxFractionDigits = 0,
                                                  .grouping = false,
                                                  .asciiDigits = true});
  constexpr std::string_view placeholder = "999";
  // The search resumes after the inserted text, so typed digits that themselves contain "999" are
  // not replaced again.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + typed.size())) {
    text.replace(at, placeholder.size(), typed);
  }
  return text;
}

namespace {

// An empty part must not match: parseAmount advances by the separator's length and would loop
// forever on a length of zero.
bool startsWith(std::string_view text, std::size_t at, const std::string& part) {
  return !part.empty() && text.compare(at, part.size(), part) == 0;
}

// Takes the UTF-8 length from the lead byte, so parseAmount skips a symbol such as the euro sign,
// three bytes long, in one step.
std::size_t codePointLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// Separators are kept for the first parser; only if it declines are the grouping marks removed and
// the rest read again. The decimal separator is tested first, so it wins if both are the same.
double parseAmount(std::string_view text) {
  const std::string decimal = decimalSeparator();
  const std::string grouping = groupingSeparator();

  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == '-') {
      kept += c;
      ++i;
    } else if (startsWith(text, i, decimal)) {
      kept += decimal;
      i += decimal.size();
    } else if (startsWith(text, i, grouping)) {
      kept += grouping;
      i += grouping.size();
    } else {
      i += codePointLength(static_cast<unsigned char>(c));
    }
  }

  if (auto value = parseDecimal(kept)) return *value;

  std::string plain;
  plain.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size();) {
    if (startsWith(kept, i, grouping)) {
      i += grouping.size();
    } else {
      plain += kept[i++];
    }
  }
  double value = 0;
  const char* end = plain.data() + plain.size();
  const auto [stop, error] = decimalFromChars(plain.data(), end, value, std::chars_format::fixed);
  // The whole text must be consumed; a parse that stops partway gives 0 rather than the part
  // already read.
  if (error != std::errc() || stop != end) return 0;
  return value;
}

}  // namespace brellow
