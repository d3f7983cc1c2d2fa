// One row's intensity profile of the fixed picture: the picture is loaded and drawn on the picture
// surface, row 150 is read back into Profile, and the probe pixel's value is written on the form.
#pragma once

#include <array>
#include <string>

#include "graphics/Canvas.h"

namespace rp {

inline constexpr int kProfileLength = 378;
inline constexpr int kProfileRow = 150;
inline constexpr TPoint kProbePixel{112, 160};
inline constexpr TPoint kReadoutPosition{100, 335};
inline constexpr const char* kPicturePath = "D:\\users\\brimvel\\wendix\\diplom\\strites.bmp";

// The file the capture reads; set at the start of every capture.
extern std::string PictureFileName;
// Intensities of row 150, one per column 0 to 377; whole numbers 0 to 255 after a capture.
extern std::array<double, kProfileLength> Profile;

// Loads the picture and takes the profile and the probe readout. When the picture cannot be
// loaded the exception leaves this function, and Profile and both surfaces are as they were.
void CaptureProfile(TCanvas& PictureSurface, TCanvas& FormSurface);

// The same capture from another file, for tools that are not tied to the fixed path.
void CaptureProfileFrom(const std::string& path, TCanvas& PictureSurface, TCanvas& FormSurface);

// The part of a capture after loading: draws the picture at (0, 0), reads row 150 back into
// Profile and writes the probe pixel's value on the form surface.
void ShowAndSample(const TBitmap& picture, TCanvas& PictureSurface, TCanvas& FormSurface);

// What ShowAndSample reads back from the picture surface.
struct TSampled {
  std::array<double, kProfileLength> profile{};  // row 150
  int probe = 0;                                 // the probe pixel's intensity
};

// ShowAndSample without the window's globals and its form: draws the picture at (0, 0) and
// returns what the capture reads back, so that several captures can run at once, each on its own
// surface.
TSampled ShowAndRead(const TBitmap& picture, TCanvas& PictureSurface);

}  // namespace rp
