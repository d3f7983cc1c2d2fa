// Fuzz target: any text as a form description. A parse error is a normal outcome; anything else
// that escapes, and a result that breaks what the parser promises (nesting within its limit,
// lines within the text), is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "forms/FormDescription.h"
#include "graphics/Exceptions.h"

namespace {

void CheckObject(const rp::TDescribedObject& o, int level, int lines) {
  if (level > rp::kMaxFormNesting || o.line < 1 || o.line > lines) std::abort();
  for (const rp::TDescribedProperty& p : o.properties)
    if (p.line < o.line || p.line > lines) std::abort();
  for (const rp::TDescribedObject& child : o.children) CheckObject(child, level + 1, lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const rp::TDescribedObject form = rp::ParseFormDescription(text);
    CheckObject(form, 1, 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  } catch (const rp::EFormDescriptionError&) {
  }
  return 0;
}
