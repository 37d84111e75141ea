/*
 * Checks how XML text becomes a tree of elements with local names, child lists and ordered
 * attributes, and which texts raise XmlError instead. One test walks a small document with
 * namespaces, one runs through broken texts, and one builds documents around nested entity
 * declarations.
 */
#include "platform/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace brellow {
namespace {

TEST(XmlDocumentTest, ElementsByLocalNameWithTheirAttributesInOrder) {
  XmlElement root = parseXml(R"(<?xml version="1.0" encoding="UTF-8"?>
<g:Envelope xmlns:g="urn:outer" xmlns="urn:inner">
  <g:subject>text is left out</g:subject>
  <Cube><Cube time='2026-03-13'><Cube currency="USD" rate="1.0921"/><Cube currency='A&amp;B' rate=""/></Cube></Cube>
</g:Envelope>)");
  EXPECT_EQ(root.name, "Envelope");
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].name, "subject");
  EXPECT_TRUE(root.children[0].children.empty());
  // The root's second child is the outer Cube, and its first child carries the day. at() turns a
  // missing child into an exception instead of undefined behaviour.
  const XmlElement& day = root.children[1].children.at(0);
  ASSERT_NE(day.attribute("time"), nullptr);
  EXPECT_EQ(*day.attribute("time"), "2026-03-13");
  ASSERT_EQ(day.children.size(), 2u);
  EXPECT_EQ(day.children[0].attributes,
            (std::vector<std::pair<std::string, std::string>>{{"currency", "USD"}, {"rate", "1.0921"}}));
  EXPECT_EQ(*day.children[1].attribute("currency"), "A&B");
  EXPECT_EQ(*day.children[1].attribute("rate"), "");
  // Attributes are not inherited: time stands on the parent element, so asking the child for it
  // gives a null pointer. A caller has to check for null before dereferencing.
  EXPECT_EQ(day.children[1].attribute("time"), nullptr);
}

TEST(XmlDocumentTest, TextThatIsNotWellFormedIsAnError) {
  const std::vector<std::string> texts = {"",
                                          "rates",
                                          "{\"rates\":{}}",
                                          "<Cube>",
                                          "<a></b>",
                                          "<a x='1' x='2'/>",
                                          "<a/><b/>",
                                          std::string("<a>\0</a>", 8),
                                          "<a>caf\xE9</a>"};
  // The zero byte needs the string constructor that takes a length of 8; a plain literal would end
  // after "<a>". In the last text 0xE9 stands alone, which is not valid UTF-8.
  for (const std::string& text : texts) {
    EXPECT_THROW(parseXml(text), XmlError) << text;
  }
}

// Entities that the document declares for itself are not expanded, and nested ones that would
// grow a few hundred bytes into gigabytes refuse the document.
TEST(XmlDocumentTest, DeclaredEntitiesAreNotExpanded) {
  // l0 has 3 characters and each level repeats the one below ten times, so l1 stands for 30
  // characters and l8 for 300 million.
  auto document = [](const std::string& value) {
    return R"(<?xml version="1.0"?>
<!DOCTYPE a [
  <!ENTITY l0 "lol">
  <!ENTITY l1 "&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;">
  <!ENTITY l2 "&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;">
  <!ENTITY l3 "&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;">
  <!ENTITY l4 "&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;">
  <!ENTITY l5 "&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;">
  <!ENTITY l6 "&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;">
  <!ENTITY l7 "&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;">
  <!ENTITY l8 "&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;">
]>
<a rate=")" +
           value + R"(" currency="EUR"/>)";
  };
  XmlElement small = parseXml(document("&l1;"));
  ASSERT_NE(small.attribute("rate"), nullptr);
  EXPECT_EQ(*small.attribute("rate"), "");
  EXPECT_EQ(*small.attribute("currency"), "EUR");
  EXPECT_THROW(parseXml(document("&l8;")), XmlError);
}

}  // namespace
}  // namespace brellow
