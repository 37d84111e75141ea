#pragma once

// The two kinds of exchange-rate replies, read into one table of units per US dollar: the rate
// service's JSON, and the European Central Bank's daily reference rates (XML, against the euro).

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow {

// Currency code to units of that currency per US dollar.
using RateTable = std::map<std::string, double>;

// The decoded reply of the service; only its "rates" member is read.
struct CurrencyRates {
  RateTable rates;
};

class RatesDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a reply: a JSON object whose "rates" member maps codes to numbers. Anything else
// throws RatesDecodingError. A rate that is not a positive finite number is left out, so the
// currency keeps the rate it has.
CurrencyRates decodeCurrencyRates(std::string_view body);

// Reads the reference rates document (<Cube time="..."> holding <Cube currency="X" rate="..."/>,
// X per euro) and turns it to units per US dollar: X / USD, the euro 1 / USD, the dollar 1.
// Rates that are not positive finite numbers are left out. A document that is not XML, has no
// dated <Cube>, or has no usable dollar rate throws RatesDecodingError.
CurrencyRates decodeReferenceRates(std::string_view xml);

}  // namespace brellow
