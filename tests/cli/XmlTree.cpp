/*
 * Turns expat's callbacks into a tree of elements that can be searched depth first. Start,
 * Characters and End share one TBuilder: Start descends into the new element, End climbs back
 * through its parent. Children are owned and parents are plain pointers, so what FindAll returns
 * lasts only as long as the tree.
 */
#include "XmlTree.h"

#include <expat.h>

namespace rp::test {

std::vector<const TXmlElement*> TXmlElement::FindAll(
    const std::function<bool(const TXmlElement&)>& match) const {
  std::vector<const TXmlElement*> found;
  for (const auto& child : children) {
    if (match(*child)) found.push_back(child.get());
    // Taking the child before its descendants keeps document order: `<a><b><c/></b><d/></a>`
    // searched from a gives b, c, d.
    for (const TXmlElement* e : child->FindAll(match)) found.push_back(e);
  }
  return found;
}

namespace {

struct TBuilder {
  std::unique_ptr<TXmlElement> root;
  TXmlElement* current = nullptr;
};

void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* b = static_cast<TBuilder*>(data);
  auto e = std::make_unique<TXmlElement>();
  e->name = name;
  for (int i = 0; attributes[i] != nullptr; i += 2)
    e->attributes[attributes[i]] = attributes[i + 1];
  e->parent = b->current;
  // Kept before the move, which leaves `e` empty.
  TXmlElement* raw = e.get();
  if (b->current == nullptr)
    b->root = std::move(e);
  else
    b->current->children.push_back(std::move(e));
  b->current = raw;
}

void End(void* data, const XML_Char*) {
  auto* b = static_cast<TBuilder*>(data);
  // The root's parent is null, so closing it leaves no current element.
  b->current = const_cast<TXmlElement*>(b->current->parent);
}

void Characters(void* data, const XML_Char* s, int length) {
  auto* b = static_cast<TBuilder*>(data);
  // Expat may deliver one text in several pieces, none null-terminated, hence the append by
  // length.
  if (b->current != nullptr) b->current->text.append(s, static_cast<std::size_t>(length));
}

}  // namespace

std::unique_ptr<TXmlElement> ParseXml(const std::string& document, std::string& error) {
  TBuilder builder;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, Start, End);
  XML_SetCharacterDataHandler(parser, Characters);
  const bool ok =
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  // The message must be read before the parser is freed.
  if (!ok)
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  return ok ? std::move(builder.root) : nullptr;
}

}  // namespace rp::test
