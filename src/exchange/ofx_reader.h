#pragma once

// OFX and QFX statements (OFX 1.x in SGML, 2.x in XML), read with libofx, which is loaded on
// first use.

#include <string_view>

#include "exchange/bank_csv.h"

namespace brellow {

// Whether the text is an OFX statement: its start holds the OFX header or element.
bool looksLikeOfx(std::string_view bytes);

// The statement's transactions in file order, each with the bank's id (FITID), the payee and
// memo as note, and the transaction's or the statement's currency. Records are numbered from
// 1 in `line`. Throws BankFileError when libofx is missing or finds no statement.
BankRead readOfx(std::string_view bytes);

}  // namespace brellow
