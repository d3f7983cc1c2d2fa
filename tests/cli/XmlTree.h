// XML documents read back with expat, a conforming parser, into a small tree for tests to search.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rp::test {

struct TXmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // the character data directly inside
  std::vector<std::unique_ptr<TXmlElement>> children;
  const TXmlElement* parent = nullptr;

  std::string Attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? "" : it->second;
  }
  // Every element below this one, in document order, for which `match` holds.
  std::vector<const TXmlElement*> FindAll(
      const std::function<bool(const TXmlElement&)>& match) const;
};

// The document's root element, or nullptr with the parser's message in `error`.
std::unique_ptr<TXmlElement> ParseXml(const std::string& document, std::string& error);

}  // namespace rp::test
