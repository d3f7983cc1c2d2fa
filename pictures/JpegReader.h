// A JPEG picture read through libjpeg-turbo as its own samples: grey, or red, green, blue as
// libjpeg converts them from YCbCr, 8 bits. Rows before the first one asked for are skipped
// (jpeg_skip_scanlines), decoding stops after the last, and only the columns asked for are
// decoded (jpeg_crop_scanline). The decoder is kept between calls, so that a call for rows below
// those read before goes on from there: a profile read in pieces down the picture is decoded
// once.
#pragma once

#include <memory>
#include <mutex>

#include "graphics/PictureFile.h"
#include "graphics/SampleSource.h"

namespace rp {

struct TJpegDecoder;

class TJpegSamples final : public TSampleSource {
 public:
  // Reads the header of the JPEG file. Throws EPictureError for a file that libjpeg refuses or
  // that this reader does not take (CMYK, 12-bit, a progressive picture larger or in more scans
  // than its image data pays for), EPictureCutShort when the file ends inside the header.
  explicit TJpegSamples(std::shared_ptr<const TPictureFile> file);
  ~TJpegSamples() override;

  const TSampleFormat& Format() const override { return format_; }
  // How many times a decode was started from the top of the file: once for all the reads of a
  // profile that go down the picture.
  std::uint64_t DecodesStarted() const;
  // The most memory a decode held at once: what libjpeg asked for, and the coefficients of a
  // picture in several scans.
  std::uint64_t PeakBytes() const;

 protected:
  // A file that ends before a span's row is decoded gives zeros from there and throws
  // EPictureCutShort; a decoding error throws EPictureError. One caller at a time.
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override;

 private:
  // A decoder at the picture's first row, decoding columns [left, right) or more (right < 0: to
  // the last); with `decode` false, one that has read the header only.
  std::unique_ptr<TJpegDecoder> Start(std::int64_t left, std::int64_t right, bool decode) const;
  void NotePeak() const;  // takes the current decoder's peak into PeakBytes()

  std::shared_ptr<const TPictureFile> file_;
  TSampleFormat format_;
  int scans_ = 0;  // of a picture in several scans, up to one past the most that are read
  mutable std::mutex mutex_;
  mutable std::unique_ptr<TJpegDecoder> decoder_;  // where the last read stopped
  mutable std::uint64_t decodes_ = 0;
  mutable std::uint64_t peakBytes_ = 0;
};

}  // namespace rp
