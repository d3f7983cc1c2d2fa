/*
 * Turns description text into a tree of objects by recursive descent, straight from the characters
 * with no separate token pass. Object reads one object and calls itself for those nested in it;
 * the smaller readers skip blanks and comments first and share one position that only moves
 * forward. Anything unexpected throws through Fail, so a partial tree is never returned. The text
 * is borrowed while parsing, and the tree holds its own strings.
 */
#include "FormDescription.h"

#include <cctype>
#include <string>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  TDescribedObject Parse() {
    SkipBlank();
    TDescribedObject root = Object(1);
    SkipBlank();
    if (pos_ != text_.size()) Fail("text after the last 'end'");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EFormDescriptionError("Form description, line " + std::to_string(line_) + ": " + what);
  }

  // The one place that counts lines. A comment stops before its newline, which the next pass
  // counts, and a quoted string may not hold one, so line_ stays right for errors and for the
  // stored line numbers.
  void SkipBlank() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') ++line_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        ++pos_;
      else if (text_.substr(pos_, 2) == "//")
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      else
        break;
    }
  }

  static bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  std::string Word() {
    SkipBlank();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
    // At the end of the text start equals pos_, and the first test then keeps text_[start] from
    // being read.
    if (start == pos_ || std::isdigit(static_cast<unsigned char>(text_[start])))
      Fail("a name was expected");
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string DottedName() {
    std::string name = Word();
    while (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      name += '.';
      name += Word();
    }
    return name;
  }

  void Expect(char c) {
    SkipBlank();
    if (pos_ >= text_.size() || text_[pos_] != c) Fail(std::string("'") + c + "' was expected");
    ++pos_;
  }

  // Consumes only blanks; the caller steps over the keyword itself. The character after it is
  // checked so that a property named endWidth is not taken for end.
  bool AtKeyword(std::string_view keyword) {
    SkipBlank();
    if (text_.substr(pos_, keyword.size()) != keyword) return false;
    const std::size_t after = pos_ + keyword.size();
    return after == text_.size() || !IsWordChar(text_[after]);
  }

  TPropertyValue Value() {
    SkipBlank();
    if (pos_ >= text_.size()) Fail("a value was expected");
    const char c = text_[pos_];
    if (c == '\'') {
      std::string s;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("the string is not closed");
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {  // '' stands for '
            s += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          return s;
        }
        s += text_[pos_++];
      }
    }
    if (c == '[') {
      ++pos_;
      TSetValue set;
      SkipBlank();
      // Word would refuse ']', so the empty set is handled here. After a comma another name is
      // required: [a,] fails.
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return set;
      }
      for (;;) {
        set.push_back(Word());
        SkipBlank();
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        Expect(']');
        return set;
      }
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      const bool negative = c == '-';
      if (negative) ++pos_;
      const std::size_t start = pos_;
      std::int64_t v = 0;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
        // Tested before multiplying, so v is at most 100000000000 * 10 + 9 = 1000000000009, and
        // neither it nor its negation can overflow.
        if (v > 100000000000LL) Fail("the number is too large");
        v = v * 10 + (text_[pos_++] - '0');
      }
      if (start == pos_) Fail("a number was expected");
      // Refuses 12px as a whole instead of reading 12 and leaving px to be taken for the next
      // property.
      if (pos_ < text_.size() && IsWordChar(text_[pos_])) Fail("a number was expected");
      return negative ? -v : v;
    }
    return TIdentifier{Word()};
  }

  TDescribedObject Object(int level) {
    if (!AtKeyword("object")) Fail("'object' was expected");
    if (level > kMaxFormNesting)
      Fail("objects are nested more than " + std::to_string(kMaxFormNesting) + " deep");
    TDescribedObject o;
    o.line = line_;
    pos_ += 6;
    o.name = Word();
    Expect(':');
    o.className = Word();
    for (;;) {
      SkipBlank();
      if (pos_ >= text_.size()) Fail("'end' was expected");
      // Keywords are tried before property names, so no property can be called end or object.
      if (AtKeyword("end")) {
        pos_ += 3;
        return o;
      }
      if (AtKeyword("object")) {
        o.children.push_back(Object(level + 1));
        continue;
      }
      TDescribedProperty p;
      p.line = line_;
      p.name = DottedName();
      Expect('=');
      p.value = Value();
      o.properties.push_back(std::move(p));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

TDescribedObject ParseFormDescription(std::string_view text) {
  return Parser(text).Parse();
}

}  // namespace rp
