// The text form of a form description: nested objects, each with a name, a class name and
// properties, as in
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     Font.Style = []
//     object Image1: TImage
//       Left = 8
//     end
//   end
//
// Parsing is separate from applying a description to a form, which is the form's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rp {

struct TIdentifier {
  std::string name;
  bool operator==(const TIdentifier&) const = default;
};
using TSetValue = std::vector<std::string>;
// An integer, a quoted string, an identifier (True, clBtnFace, a handler name) or a set.
using TPropertyValue = std::variant<std::int64_t, std::string, TIdentifier, TSetValue>;

struct TDescribedProperty {
  std::string name;  // may be dotted: Font.Height
  TPropertyValue value;
  int line = 0;
};

struct TDescribedObject {
  std::string name;
  std::string className;
  std::vector<TDescribedProperty> properties;
  std::vector<TDescribedObject> children;
  int line = 0;
};

// How deep objects may nest, the form itself being level 1. Deeper nesting is refused rather
// than followed: the parser, and the objects it makes, recurse once per level.
constexpr int kMaxFormNesting = 64;

// Throws EFormDescriptionError naming the line of the first thing that does not parse.
TDescribedObject ParseFormDescription(std::string_view text);

}  // namespace rp
