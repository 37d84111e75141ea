#pragma once

// How a NAME argument picks an account or a category. Names need not be unique (two devices may
// each make a "Savings"), so a name shared by several records is refused with one line that
// lists their ids, and an id is taken wherever a name is, to pick one of them.

#include <string>
#include <vector>

#include "records/records.h"

namespace brellow::cli {

// The record among `among` whose name is `text`, else the one whose id it is. CommandError when
// none is, or when several share the name; `what` names the records in the message ("active
// account", "income category").
Account* pickAccount(const std::vector<Account*>& among, const std::string& text, const std::string& what);
Category* pickCategory(const std::vector<Category*>& among, const std::string& text, const std::string& what);

}  // namespace brellow::cli
