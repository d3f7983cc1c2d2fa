/*
 * Samples one row and the probe pixel from a drawn picture.
 */
#include "RowCapture.h"

#include <algorithm>

namespace rp {

TRowProfile CaptureRow(const TBitmap& picture, int row, TCanvas& pictureSurface) {
  // Must precede the loop, which reads the pixels drawn here.
  const TSampled sampled = ShowAndRead(picture, pictureSurface);  // touches no global
  TRowProfile r;
  for (int x = 0; x < kProfileLength; ++x) r.intensity[x] = Intensity(pictureSurface.Pixel(x, row));
  r.probe = sampled.probe;
  return r;
}

std::vector<int> CapturedRows(int row) {
  std::vector<int> rows{row, kProfileRow, kProbePixel.y};
  std::sort(rows.begin(), rows.end());
  // unique drops only adjacent repeats, hence the sort first.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace rp
