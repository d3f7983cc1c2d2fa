// Encodes a canvas as an 8-bit RGB PNG file.
#pragma once

#include <string>

#include "graphics/MemoryCanvas.h"

namespace rp {

// The bytes of the PNG file. Throws Exception when encoding fails.
std::string EncodePng(const TMemoryCanvas& canvas);

}  // namespace rp
