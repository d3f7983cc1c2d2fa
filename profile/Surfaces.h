// The window's surfaces at their design sizes: Image1 (the picture), Image2 (the graph), the
// form's client area, and the form's outer size that the graph is cleared to.
#pragma once

#include "ProfileCapture.h"

namespace rp {

inline constexpr int kPictureWidth = 361, kPictureHeight = 249;
inline constexpr int kGraphWidth = 353, kGraphHeight = 273;
inline constexpr int kClientWidth = 751, kClientHeight = 348;
inline constexpr int kFormWidth = 759, kFormHeight = 375;

// The last column on the picture surface; the 17 columns of the profile beyond it read 255.
inline constexpr int kSurfaceLastColumn = kPictureWidth - 1;
inline constexpr int kLastColumn = kProfileLength - 1;
inline constexpr int kLastRow = kPictureHeight - 1;

}  // namespace rp
