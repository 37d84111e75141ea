/*
 * Reads the two kinds of rate replies into one table of units per US dollar. Both readers hand the
 * text to a parser, turn its exception into RatesDecodingError, check the structure and then
 * collect the rates that usable() accepts. The JSON reply is copied as it stands, while the XML
 * one is first gathered per euro and then divided by the dollar's rate, so it cannot be read
 * without that rate.
 */
#include "currencies/rates_decoding.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/decimal_text.h"
#include "platform/xml_document.h"

namespace brellow {
namespace {

// Dividing by a zero or negative rate would ruin every total in that currency.
bool usable(double rate) { return std::isfinite(rate) && rate > 0; }

// The document writes plain decimals ("1.0921"), the same in every locale.
std::optional<double> decimal(const std::string* text) {
  // attribute() gives a null pointer when the attribute is missing, so a missing and an empty rate
  // both end as no value.
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = decimalFromChars(text->data(), end, value);
  // Text left over after the number refuses the whole value: "1.09x" is no rate, not 1.09.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The first <Cube> that carries a "time": the day's rates. Depth first, as the document nests it
// inside an outer <Cube>.
const XmlElement* dayCube(const XmlElement& element) {
  // The name alone is not enough: the outer <Cube> has no "time", so the search goes on into its
  // children.
  if (element.name == "Cube" && element.attribute("time")) return &element;
  for (const XmlElement& child : element.children)
    if (const XmlElement* found = dayCube(child)) return found;
  return nullptr;
}

}  // namespace

CurrencyRates decodeCurrencyRates(std::string_view body) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw RatesDecodingError(e.what());
  }
  if (!json.is_object()) throw RatesDecodingError("the reply is not a JSON object");
  auto member = json.find("rates");
  if (member == json.end()) throw RatesDecodingError("the reply has no \"rates\" member");
  if (!member->is_object()) throw RatesDecodingError("\"rates\" is not an object");
  CurrencyRates out;
  for (const auto& [code, value] : member->items()) {
    // A value of another type refuses the whole reply, whereas a zero or negative number only
    // leaves its code out.
    if (!value.is_number()) throw RatesDecodingError("the rate of \"" + code + "\" is not a number");
    double rate = value.get<double>();
    if (usable(rate)) out.rates.emplace(code, rate);
  }
  return out;
}

CurrencyRates decodeReferenceRates(std::string_view xml) {
  XmlElement root;
  try {
    root = parseXml(xml);
  } catch (const XmlError& e) {
    throw RatesDecodingError(e.what());
  }
  const XmlElement* day = dayCube(root);
  if (!day) throw RatesDecodingError("the reply has no dated <Cube> of reference rates");
  RateTable perEuro;
  for (const XmlElement& cube : day->children) {
    const std::string* code = cube.attribute("currency");
    auto rate = decimal(cube.attribute("rate"));
    // emplace keeps the first rate when a code comes twice.
    if (cube.name == "Cube" && code && rate && usable(*rate)) perEuro.emplace(*code, *rate);
  }
  auto dollar = perEuro.find("USD");
  if (dollar == perEuro.end()) throw RatesDecodingError("the reference rates have no usable US dollar rate");
  const double dollarsPerEuro = dollar->second;
  CurrencyRates out;
  for (const auto& [code, rate] : perEuro) {
    // With 1.25 dollars and 0.80 pounds per euro, a dollar is 0.80 / 1.25 = 0.64 pounds. The
    // quotient is checked again because a division of two usable rates can still overflow to
    // infinity or sink to zero.
    const double perDollar = rate / dollarsPerEuro;
    if (usable(perDollar)) out.rates.emplace(code, perDollar);
  }
  // The euro is the document's base, so its rate is derived: 1.25 dollars per euro gives 1 / 1.25
  // = 0.8. Assigning replaces an entry the loop may have made for either code.
  out.rates["USD"] = 1.0;
  if (usable(1.0 / dollarsPerEuro)) out.rates["EUR"] = 1.0 / dollarsPerEuro;
  return out;
}

}  // namespace brellow
