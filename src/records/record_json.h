#pragma once

// Stored records as JSON: every stored field by its name, links as the other record's id
// (a currency by its code), dates in ISO 8601 with the local offset.

#include <nlohmann/json.hpp>

#include "records/records.h"

namespace brellow {

nlohmann::ordered_json toJson(const Currency& c);
nlohmann::ordered_json toJson(const Category& c);
nlohmann::ordered_json toJson(const Account& a);
nlohmann::ordered_json toJson(const Entry& e);
nlohmann::ordered_json toJson(const Budget& b);

}  // namespace brellow
