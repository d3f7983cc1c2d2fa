// Colours as the drawing surfaces use them: 0x00BBGGRR, red in the low byte.
#pragma once

#include <cstdint>

namespace rp {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
// What a pixel read outside a surface returns.
inline constexpr TColor clInvalidColor = 0xFFFFFFFF;

constexpr TColor RGBColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}

// The intensity of a colour is its low byte: the red component, or the level of a grey.
constexpr std::uint8_t Intensity(TColor c) {
  return static_cast<std::uint8_t>(c & 0xFF);
}

}  // namespace rp
