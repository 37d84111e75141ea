#pragma once

// A whole XML document read into a small tree of elements, for short replies of outside
// services. libxml2 does the reading; it is loaded on first use, as most commands read no XML.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brellow {

// The text is not well-formed XML, or libxml2 could not be loaded; the message says which.
class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XmlElement {
  std::string name;                                             // the local name: "Cube" for both <Cube> and <ns:Cube>
  std::vector<std::pair<std::string, std::string>> attributes;  // local names, in document order
  std::vector<XmlElement> children;                             // elements only; text is left out

  // The value of the first attribute of that local name; none when there is none.
  const std::string* attribute(std::string_view localName) const;
};

// The root element of `text`. No DTD is loaded, no entity is expanded, nothing is fetched from
// the network, and nothing is printed. Throws XmlError.
XmlElement parseXml(std::string_view text);

}  // namespace brellow
