#pragma once

// The balance rule checked from outside, on what `brellow records` prints: every account's balance
// is its opening balance plus what the transactions booked on it imply.

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace brellow::test {

// What the stored transactions imply for each account, by the account's id, all in one currency:
// by the category's type; without a category a transfer's destination adds and its source takes;
// otherwise the entry's own type. An entry that none of these names moves nothing.
std::map<std::string, double> impliedBalances(const nlohmann::json& entries, const nlohmann::json& categories);

// Checks every account of the data folder; `opening` holds the opening balances that are not 0,
// by account id or, where the name is the account's own, by name.
void expectBalancesFollowEntries(const std::filesystem::path& data, const std::map<std::string, double>& opening,
                                 const std::map<std::string, std::string>& env = {});

}  // namespace brellow::test
