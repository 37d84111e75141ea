/*
 * Checks how a reference rates document in XML, quoted per euro, becomes a table of rates per
 * dollar. Each rate is divided by the dollar's own, and the euro is added as its reciprocal. A bad
 * entry is dropped alone, but a document without a usable dollar rate is refused whole.
 */
#include "currencies/rates_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace brellow {
namespace {

// The reference rates document as it comes, with the day's rates (per euro) given as XML.
std::string referenceRates(const std::string& cubes) {
  // The XML declaration must be the very first text of a document, so nothing may come before it
  // in this string.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
	<gesmes:subject>Reference rates</gesmes:subject>
	<gesmes:Sender><gesmes:name>European Central Bank</gesmes:name></gesmes:Sender>
	<Cube>
		<Cube time='2026-03-13'>
)" + cubes +
         R"(
		</Cube>
	</Cube>
</gesmes:Envelope>)";
}

TEST(ReferenceRatesTest, RatesPerEuroBecomeRatesPerDollar) {
  auto rates = decodeReferenceRates(referenceRates("<Cube currency='USD' rate='1.25'/><Cube currency='JPY' rate='150'/>"
                                                   "<Cube currency='GBP' rate='0.85'/>"))
                   .rates;
  // Three rates go in and four come out: the document does not list the euro itself, so the
  // decoder adds it as 1 / 1.25.
  ASSERT_EQ(rates.size(), 4u);
  EXPECT_EQ(rates["USD"], 1.0);
  EXPECT_DOUBLE_EQ(rates["EUR"], 0.8);
  EXPECT_DOUBLE_EQ(rates["JPY"], 120.0);
  EXPECT_DOUBLE_EQ(rates["GBP"], 0.68);
}

TEST(ReferenceRatesTest, RatesThatCannotConvertAreLeftOut) {
  auto rates =
      decodeReferenceRates(referenceRates("<Cube currency='USD' rate='2'/><Cube currency='CHF' rate='0.9'/>"
                                          "<Cube currency='AAA' rate='0'/><Cube currency='BBB' rate='-3'/>"
                                          "<Cube currency='CCC' rate='abc'/><Cube currency='DDD' rate=''/>"
                                          "<Cube currency='EEE' rate='inf'/><Cube currency='FFF' rate='1e400'/>"
                                          "<Cube currency='GGG' rate='1,5'/><Cube currency='HHH'/>"
                                          "<Cube rate='4'/><Rate currency='III' rate='4'/>"))
          .rates;
  // With the dollar at 2, CHF is 0.9 / 2 = 0.45 and EUR is 1 / 2. Halving a double is exact, so
  // the plain comparison works here.
  EXPECT_EQ(rates, (RateTable{{"USD", 1.0}, {"EUR", 0.5}, {"CHF", 0.45}}));
}

TEST(ReferenceRatesTest, DocumentsWithoutUsableDollarRatesAreRefused) {
  // Without a positive dollar rate there is nothing to divide by, so the valid JPY rate beside it
  // cannot rescue the document.
  const std::string cases[] = {
      "",
      R"({"rates":{"EUR":0.9}})",
      "<html><body>Service unavailable</body></html>",
      referenceRates("<Cube currency='JPY' rate='150'/>"),
      referenceRates("<Cube currency='USD' rate='0'/><Cube currency='JPY' rate='150'/>"),
      R"(<Envelope><Cube><Cube currency='USD' rate='1.1'/></Cube></Envelope>)",  // no dated day
  };
  for (const std::string& body : cases) EXPECT_THROW(decodeReferenceRates(body), RatesDecodingError) << body;
}

}  // namespace
}  // namespace brellow
