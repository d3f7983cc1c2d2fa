// What --help prints: a few paragraphs on what rowprofile does, then every option of the table
// with what it does.
#include <string_view>

#include "CommandLine.h"
#include "OptionTable.h"

namespace rp {
namespace {

// `head` with `text` after it, word-wrapped to 80 columns in a column `indent` characters in.
std::string Wrap(const std::string& head, const std::string& text, std::size_t indent) {
  // Widths count bytes, which match columns only while the help text is ASCII.
  constexpr std::size_t kWidth = 80;
  std::string out = head;
  std::size_t used = head.size();
  // At least two spaces part head and text: with indent 22, a head of 20 stays on the line and one
  // of 21 does not. Resetting used to 0 also keeps the unsigned subtraction below from wrapping
  // round.
  if (used + 2 > indent) {  // a long head: the text starts on the next line
    out += "\n";
    used = 0;
  }
  out += std::string(indent - used, ' ');
  used = indent;
  bool lineEmpty = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view word(text.data() + start, end - start);
    // The 1 is the space before the word: at used 70 a word of 9 ends at column 80 and fits, while
    // one of 10 moves down. A word too long for any line is placed whole on an empty one, since
    // breaking again would only leave a blank line.
    if (!lineEmpty && used + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    lineEmpty = false;
    // Steps over the space. After the last word this is text.size() + 1, which the loop's < also
    // ends on.
    start = end + 1;
  }
  return out + "\n";
}

// Printed as it stands, without passing through Wrap, so its line breaks are kept by hand. The
// surface size and default row are plain text here and do not follow the constants the program
// uses.
constexpr const char* kHelpIntro =
    "rowprofile: the intensity profile of one row of pictures.\n"
    "\n"
    "  rowprofile [OPTIONS] PICTURE...\n"
    "\n"
    "A PICTURE is a BMP, PNG, TIFF or JPEG file, told by its first bytes; - is\n"
    "standard input.\n"
    "\n"
    "Each picture is drawn at the top-left of a 361 x 249 surface and the 378 pixels\n"
    "of one row, 150 unless --row says otherwise, are read back from it (columns past\n"
    "the surface read 255). With one PICTURE rowprofile prints the profile as CSV,\n"
    "column,intensity; or with --probe the probe value, with --fit A0 A1 A2. With\n"
    "several, or with --files-from, it prints CSV that names the picture first\n"
    "(file,column,intensity; file,intensity; file,A0,A1,A2), in the order given,\n"
    "decoding --jobs pictures at once; a picture that fails is reported on standard\n"
    "error in its place, the others are still done, and the exit status is 1.\n"
    "\n"
    "With --native the profile is taken from the picture itself: its own width and\n"
    "height and its own sample values (grey levels, palette colours, or the channel\n"
    "--channel names), along --row Y, --column X or --line X0,Y0,X1,Y1, each value\n"
    "the mean of --width N parallel lines. It prints column,intensity for a row,\n"
    "row,intensity for a column and index,x,y,intensity for a segment (x, y: the\n"
    "point on the line); means as the shortest decimal that reads back the same.\n"
    "A position outside a picture fails that picture with a message.\n"
    "\n";

constexpr const char* kHelpOutro =
    "\n"
    "--picture, --graph and --plot take one PICTURE. The files are written all or\n"
    "nothing: when anything fails, no file is left changed. A file already there is\n"
    "replaced only when it is empty or, by its first bytes, of the output's kind: a\n"
    "PNG for --picture and --graph, an SVG for --plot; any other is refused before\n"
    "the picture is read.\n"
    "\n"
    "  rowprofile fit [FILE]\n"
    "\n"
    "fits y = A0 + A1 x + A2 x^2 by least squares to the x y pairs of FILE or\n"
    "standard input (one pair a line, separated by white space or a comma; '#' starts\n"
    "a comment) and prints A0 A1 A2. A singular system gives 0 0 0.\n"
    "\n"
    "Errors go to standard error with exit status 1; usage errors exit with 2.\n";

}  // namespace

// Entries come out in the table's order, each starting on its own line because Wrap ends with a
// line break.
std::string OptionsHelp(const std::vector<TOption>& table) {
  std::string text;
  for (const TOption& opt : table) {
    // The braces make a string of two characters, the dash and the letter; parentheses would pick
    // the constructor that takes a count and a character.
    std::string names =
        opt.shortName ? std::string{'-', opt.shortName} + ", " + opt.name : opt.name;
    if (!opt.Flag()) names += " " + opt.valueName;
    text += Wrap("  " + names, opt.help, 22);
  }
  return text;
}

// The options part is built from the same table that ParseCommandLine scans against, so a new
// entry there shows up here without an edit.
std::string HelpText() {
  // One operand of the first + must be a std::string, as two character pointers cannot be added.
  return kHelpIntro + std::string("Options:\n") + OptionsHelp(ProfileOptionTable()) + kHelpOutro;
}

}  // namespace rp
