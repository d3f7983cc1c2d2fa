/*
 * Loads a picture, draws it and takes intensities from the surface, not from the bitmap.
 * CaptureProfileFrom hands its working copy to ShowAndSample, which publishes what ShowAndRead
 * returns. ShowAndRead itself touches no globals.
 */
#include "ProfileCapture.h"

#include <memory>

#include "graphics/Bitmap.h"

namespace rp {

std::string PictureFileName;
std::array<double, kProfileLength> Profile{};

void CaptureProfile(TCanvas& PictureSurface, TCanvas& FormSurface) {
  CaptureProfileFrom(kPicturePath, PictureSurface, FormSurface);
}

void CaptureProfileFrom(const std::string& path, TCanvas& PictureSurface, TCanvas& FormSurface) {
  PictureFileName = path;
  auto loading = std::make_unique<TBitmap>();
  auto working = std::make_unique<TBitmap>();
  // Both bitmaps are released however this function is left: the loading one first.
  struct Release {
    std::unique_ptr<TBitmap>& first;
    std::unique_ptr<TBitmap>& second;
    // Runs before the two pointers' own destructors, since release is declared after them; those
    // alone would free working first.
    ~Release() {
      first.reset();
      second.reset();
    }
  } release{loading, working};

  // If this throws, PictureFileName already holds the new path while Profile keeps its old values.
  loading->LoadFromFile(PictureFileName);
  working->Assign(*loading);
  ShowAndSample(*working, PictureSurface, FormSurface);
}

void ShowAndSample(const TBitmap& picture, TCanvas& PictureSurface, TCanvas& FormSurface) {
  const TSampled sampled = ShowAndRead(picture, PictureSurface);
  // Assigned only once every pixel is read, so an exception before this leaves the previous
  // profile whole.
  Profile = sampled.profile;
  FormSurface.TextOut(kReadoutPosition.x, kReadoutPosition.y, std::to_string(sampled.probe));
}

TSampled ShowAndRead(const TBitmap& picture, TCanvas& PictureSurface) {
  // Must come before the reads below, which would otherwise return the surface's earlier content.
  PictureSurface.Draw(0, 0, picture);
  TSampled sampled;
  for (int x = 0; x < kProfileLength; ++x)
    sampled.profile[x] = Intensity(PictureSurface.Pixel(x, kProfileRow));
  sampled.probe = Intensity(PictureSurface.Pixel(kProbePixel.x, kProbePixel.y));
  return sampled;
}

}  // namespace rp
