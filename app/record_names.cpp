/*
 * Turns the text of a command-line argument into one record out of a list the caller has fetched.
 * Both entry points hand their list to one template, which compares names first and reads the text
 * as an id when no name matches. Each failure leaves as a CommandError, so callers use the
 * returned pointer without a null check.
 */
#include "record_names.h"

#include <algorithm>

#include "cli_session.h"
#include "cli_values.h"
#include "platform/utf8.h"

namespace brellow::cli {
namespace {

std::string transactionsText(std::size_t count) {
  if (count == 0) return "no transactions";
  return std::to_string(count) + (count == 1 ? " transaction" : " transactions");
}

// What tells records of one name apart, after each id in the refusal.
std::string hintOf(const Account& a) {
  std::string hint = a.currency() ? a.currency()->code() : "no currency";
  if (!a.isActive()) hint += ", inactive";
  return hint + ", " + transactionsText(a.entries().size());
}
std::string hintOf(const Category& c) {
  return c.type() + ", " + c.icon() + " " + c.color() + ", " + transactionsText(c.entries().size());
}

template <class T>
T* pick(const std::vector<T*>& among, const std::string& text, const std::string& what,
        const std::string& advice = "") {
  std::vector<T*> named;
  std::copy_if(among.begin(), among.end(), std::back_inserter(named), [&](const T* r) { return r->name() == text; });
  // A name wins over an id: a record whose name is spelled like another's id is the one this text
  // picks.
  if (named.size() == 1) return named.front();
  if (named.size() > 1) {
    std::string ids;
    for (const T* r : named) ids += (ids.empty() ? "" : ", ") + r->id().toString() + " (" + hintOf(*r) + ")";
    // `advice` is empty or ends in a comma and a space, so the line reads "give the id" or "give
    // --type, or the id".
    throw CommandError("more than one " + what + " is named " + quotedText(text) + "; give " + advice +
                       "the id of the one you mean: " + replacingInvalidUtf8(ids));
  }
  if (const auto id = Uuid::parse(text)) {
    auto it = std::find_if(among.begin(), among.end(), [&](const T* r) { return r->id() == *id; });
    if (it != among.end()) return *it;
    throw CommandError("no " + what + " with the id " + text);
  }
  throw CommandError("no " + what + " named " + quotedText(text));
}

}  // namespace

Account* pickAccount(const std::vector<Account*>& among, const std::string& text, const std::string& what) {
  return pick(among, text, what);
}

Category* pickCategory(const std::vector<Category*>& among, const std::string& text, const std::string& what) {
  // Where the name is shared across types, --type tells them apart as well.
  const Category* first = nullptr;
  bool acrossTypes = false;
  for (const Category* c : among) {
    if (c->name() != text) continue;
    if (!first) first = c;
    // Comparing with the first match is enough: if two matches differ in type, at least one of
    // them differs from the first.
    acrossTypes = acrossTypes || c->type() != first->type();
  }
  return pick(among, text, what, acrossTypes ? "--type, or " : "");
}

}  // namespace brellow::cli
