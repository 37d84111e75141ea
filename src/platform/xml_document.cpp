/*
 * Turns XML text into a tree of XmlElement values that own their strings. parseXml gets the
 * libxml2 functions, bound once at run time, lets the library build its own document, and copies
 * the elements and attributes out of it. A Parser object holds the library's context and document
 * and frees them on return and on a throw alike.
 */
#include "platform/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <optional>

#include "platform/dynamic_library.h"

namespace brellow {
namespace {

struct LibXml {
  decltype(&xmlInitParser) initParser = nullptr;
  decltype(&xmlNewParserCtxt) newParserCtxt = nullptr;
  decltype(&xmlFreeParserCtxt) freeParserCtxt = nullptr;
  decltype(&xmlCtxtReadMemory) ctxtReadMemory = nullptr;
  decltype(&xmlDocGetRootElement) docGetRootElement = nullptr;
  decltype(&xmlFreeDoc) freeDoc = nullptr;
};

// Null when the library or one of its functions cannot be loaded; that outcome is kept for later
// calls as well.
const LibXml* libxml() {
  static const std::optional<LibXml> loaded = []() {
    auto x = loadLibrary<LibXml>("libxml2.so.2", [](void* lib, LibXml& x) {
      return bindSymbol(lib, "xmlInitParser", x.initParser) && bindSymbol(lib, "xmlNewParserCtxt", x.newParserCtxt) &&
             bindSymbol(lib, "xmlFreeParserCtxt", x.freeParserCtxt) &&
             bindSymbol(lib, "xmlCtxtReadMemory", x.ctxtReadMemory) &&
             bindSymbol(lib, "xmlDocGetRootElement", x.docGetRootElement) && bindSymbol(lib, "xmlFreeDoc", x.freeDoc);
    });
    // Once, before any thread parses: the library's own set-up is not thread-safe.
    if (x) x->initParser();
    return x;
  }();
  return loaded ? &*loaded : nullptr;
}

std::string textOf(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// An attribute's value is a list of text nodes (and, unexpanded, references to entities the
// document declares itself, which are left out).
std::string attributeValue(const xmlAttr* attr) {
  std::string value;
  for (const xmlNode* n = attr->children; n; n = n->next)
    if (n->type == XML_TEXT_NODE) value += textOf(n->content);
  return value;
}

// The parser limits the depth of a document, so this recursion is bounded.
XmlElement element(const xmlNode* node) {
  // For <a x="1">t<b/></a> the result is named "a", with the attribute x = "1" and one child "b";
  // the text t is dropped. Only element nodes are passed in, which is what makes reading their
  // properties valid.
  XmlElement out;
  out.name = textOf(node->name);
  for (const xmlAttr* a = node->properties; a; a = a->next)
    out.attributes.emplace_back(textOf(a->name), attributeValue(a));
  for (const xmlNode* child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) out.children.push_back(element(child));
  return out;
}

// The order of members matters: api must be set before the initializer of ctxt calls through it.
struct Parser {
  const LibXml& api;
  xmlParserCtxtPtr ctxt = api.newParserCtxt();
  xmlDocPtr doc = nullptr;
  ~Parser() {
    if (doc) api.freeDoc(doc);
    if (ctxt) api.freeParserCtxt(ctxt);
  }
};

// The library's messages end in a line break, which would split the error text before the line
// number is added.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

const std::string* XmlElement::attribute(std::string_view localName) const {
  // The pointer leads into this element, so it lasts only as long as the element and its attribute
  // list stay unchanged.
  for (const auto& [name, value] : attributes)
    if (name == localName) return &value;
  return nullptr;
}

XmlElement parseXml(std::string_view text) {
  const LibXml* api = libxml();
  if (!api) throw XmlError("could not load libxml2 to read XML");
  // The library takes the length as an int, so a longer text is refused before the cast below
  // could change its size.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw XmlError("the XML text is too long");
  Parser parser{*api};
  if (!parser.ctxt) throw XmlError("could not start reading XML");
  // Without XML_PARSE_NOENT entities stay unexpanded; NONET keeps any reference local.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  parser.doc = api->ctxtReadMemory(parser.ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr, options);
  const xmlError& error = parser.ctxt->lastError;
  if (!parser.doc || !parser.ctxt->wellFormed) {
    // The message belongs to the context, so it is copied into a string before the throw destroys
    // the parser.
    std::string why = error.message ? trimmed(error.message) : std::string("not well-formed");
    if (error.line > 0) why += " (line " + std::to_string(error.line) + ")";
    throw XmlError("not valid XML: " + why);
  }
  const xmlNode* root = api->docGetRootElement(parser.doc);
  if (!root) throw XmlError("not valid XML: the document has no element");
  return element(root);
}

}  // namespace brellow
