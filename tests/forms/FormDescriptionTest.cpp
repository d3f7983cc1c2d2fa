// The form description reader: what parses into which objects and values, and where it stops.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "forms/FormDescription.h"
#include "graphics/Exceptions.h"

namespace rp::test {
namespace {

// Properties are checked by index, so the reader must keep them in the order of the text. Each
// expected value also names its type, since a number, a string, a set and a bare identifier are
// different kinds of value even when their text looks alike.
TEST(FormDescription, ReadsObjectsPropertiesAndValues) {
  const auto d = ParseFormDescription(
      "object Form1: TForm1\n"
      "  Left = 39 // design position\n"
      "  Caption = 'it''s'\n"
      "  Font.Height = -11\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Empty = []\n"
      "  OnActivate = A\n"
      "  object Image1: TImage\n"
      "    Width = 361\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(d.name, "Form1");
  EXPECT_EQ(d.className, "TForm1");
  ASSERT_EQ(d.properties.size(), 6u);
  EXPECT_EQ(d.properties[0].name, "Left");
  EXPECT_EQ(d.properties[0].value, TPropertyValue(std::int64_t{39}));
  // Inside quotes a doubled quote stands for one, so 'it''s' is read as it's.
  EXPECT_EQ(d.properties[1].value, TPropertyValue(std::string("it's")));
  EXPECT_EQ(d.properties[2].name, "Font.Height");
  EXPECT_EQ(d.properties[2].value, TPropertyValue(std::int64_t{-11}));
  EXPECT_EQ(d.properties[3].value, TPropertyValue(TSetValue{"fsBold", "fsItalic"}));
  EXPECT_EQ(d.properties[4].value, TPropertyValue(TSetValue{}));
  EXPECT_EQ(d.properties[5].value, TPropertyValue(TIdentifier{"A"}));
  EXPECT_EQ(d.properties[5].line, 7);
  ASSERT_EQ(d.children.size(), 1u);
  EXPECT_EQ(d.children[0].name, "Image1");
  EXPECT_EQ(d.children[0].className, "TImage");
  EXPECT_EQ(d.children[0].properties[0].value, TPropertyValue(std::int64_t{361}));
}

TEST(FormDescription, ReportsTheLineOfWhatDoesNotParse) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Form description, line 1: 'object' was expected"},
      {"object Form1 TForm1\nend", "Form description, line 1: ':' was expected"},
      {"object Form1: TForm1\n  Left 3\nend", "Form description, line 2: '=' was expected"},
      {"object Form1: TForm1\n  Left = \nend", "Form description, line 3: 'end' was expected"},
      {"object Form1: TForm1\n  Caption = 'open\nend",
       "Form description, line 2: the string is not closed"},
      {"object Form1: TForm1\n  Left = 12x\nend",
       "Form description, line 2: a number was expected"},
      {"object Form1: TForm1\n  Left = 99999999999999999\nend",
       "Form description, line 2: the number is too large"},
      {"object Form1: TForm1\n  S = [a b]\nend", "Form description, line 2: ']' was expected"},
      {"object Form1: TForm1\n  Left = 1\n", "Form description, line 3: 'end' was expected"},
      {"object Form1: TForm1\nend\nend", "Form description, line 3: text after the last 'end'"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseFormDescription(text);
      ADD_FAILURE() << "parsed: " << text;
    } catch (const EFormDescriptionError& e) {
      EXPECT_EQ(e.Message(), message) << text;
    }
  }
}

// `levels` objects, each inside the one before, one a line; `closed` adds their 'end's.
std::string Nested(int levels, bool closed) {
  std::ostringstream text;
  for (int i = 0; i < levels; ++i) text << "object O" << i << ": TPanel\n";
  if (closed)
    for (int i = 0; i < levels; ++i) text << "end\n";
  return text.str();
}

TEST(FormDescription, NestsObjectsUpToTheLimitAndRefusesDeeper) {
  const auto d = ParseFormDescription(Nested(kMaxFormNesting, true));
  // Points into d and steps down one child at a time, so d must outlive the walk.
  const TDescribedObject* o = &d;
  for (int level = 1; level < kMaxFormNesting; ++level) {
    ASSERT_EQ(o->children.size(), 1u) << "level " << level;
    o = &o->children[0];
  }
  // The root is O0 at level 1, so kMaxFormNesting - 1 steps down end at the object with that
  // number.
  EXPECT_EQ(o->name, (std::ostringstream() << "O" << kMaxFormNesting - 1).str());
  EXPECT_TRUE(o->children.empty());

  // With one object a line, level n opens on line n, and the first level too deep is on line
  // kMaxFormNesting + 1. All three texts give this same message, closed or not, because the depth
  // is refused before any 'end' is reached.
  const std::string message =
      (std::ostringstream() << "Form description, line " << kMaxFormNesting + 1
                            << ": objects are nested more than " << kMaxFormNesting << " deep")
          .str();
  // One level too deep, and the 200,000 levels that once exhausted the stack.
  for (const std::string& text :
       {Nested(kMaxFormNesting + 1, true), Nested(200000, false), Nested(200000, true)}) {
    try {
      ParseFormDescription(text);
      ADD_FAILURE() << "parsed " << text.size() << " bytes";
    } catch (const EFormDescriptionError& e) {
      // Only the size is printed, as the longest texts run to megabytes.
      EXPECT_EQ(e.Message(), message) << text.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace rp::test
