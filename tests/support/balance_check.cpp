/*
 * Recomputes each account's balance as its opening amount plus the signed sum of its entries, and
 * compares that with the balance the account record reports. An opening of 100, an income of 30
 * and an expense of 50 must give 80.
 */
#include "support/balance_check.h"

#include <gtest/gtest.h>

#include "support/run_cli.h"

namespace brellow::test {

std::map<std::string, double> impliedBalances(const nlohmann::json& entries, const nlohmann::json& categories) {
  std::map<std::string, std::string> typeOf;
  for (const auto& c : categories) typeOf[c["id"]] = c["type"];
  std::map<std::string, double> out;
  for (const auto& e : entries) {
    if (e["account"].is_null()) continue;
    std::string type;
    // The category decides first, even on an entry that has a transfer link. An unknown category
    // id yields an empty type, so the entry moves nothing.
    if (!e["category"].is_null())
      type = typeOf[e["category"]];
    else if (!e["entry"].is_null())
      type = "income";  // a transfer's destination
    else if (!e["inverseEntry"].is_null())
      type = "expense";  // a transfer's source
    else if (e.contains("type") && e["type"].is_string())
      type = e["type"];
    const double amount = e["amount"];
    if (type == "income") out[e["account"]] += amount;
    if (type == "expense") out[e["account"]] -= amount;
  }
  return out;
}

void expectBalancesFollowEntries(const std::filesystem::path& data, const std::map<std::string, double>& opening,
                                 const std::map<std::string, std::string>& env) {
  auto implied = impliedBalances(recordsOn(data, "entries", env), recordsOn(data, "categories", env));
  for (const auto& a : recordsOn(data, "accounts", env)) {
    const std::string name = a["name"], id = a["id"];
    // An opening keyed by id wins over one keyed by name.
    const double start = opening.contains(id) ? opening.at(id) : opening.contains(name) ? opening.at(name) : 0;
    // An account without entries gets 0 from the map's operator[].
    EXPECT_NEAR(a["balance"].get<double>(), start + implied[a["id"]], 1e-9) << name << " in " << data;
  }
}

}  // namespace brellow::test
