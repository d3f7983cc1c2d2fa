// A PNG picture read through libpng as its own samples: grey (grey and grey with alpha) or red,
// green, blue (RGB, RGBA and palettes, whose entries give their colours), 8 or 16 bits. Grey of
// 1, 2 or 4 bits is widened to 8 bits as libpng does (v * 255 / (2^bits - 1)); alpha is left out
// and no gamma or colour profile is applied. Rows are decoded in order and no further than the
// last row asked for; the decoder is kept between calls so that later rows go on from there (an
// interlaced picture keeps, within a bound, the pixels of its passes that later calls may want).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "graphics/PictureFile.h"
#include "graphics/SampleSource.h"

namespace rp {

struct TPngDecoder;

class TPngSamples final : public TSampleSource {
 public:
  // Reads the header of the PNG file. Throws EPictureError for a file that libpng refuses or
  // whose rows could not be held, EPictureCutShort when the file ends inside the header.
  explicit TPngSamples(std::shared_ptr<const TPictureFile> file);
  ~TPngSamples() override;

  const TSampleFormat& Format() const override { return format_; }
  // How many decodes the reads have started after the constructor's: a profile's reads whose
  // rows go on down the picture start none.
  std::uint64_t DecodesStarted() const;

 protected:
  // A file that ends before a span's row is complete gives zeros from there and throws
  // EPictureCutShort; a decoding error throws EPictureError. One caller at a time.
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override;

 private:
  // A decode from the start of the file. `again`: one started again for a later group of rows
  // of an interlaced picture, which spends no time on the Adler-32 of its data.
  std::unique_ptr<TPngDecoder> Start(bool again = false) const;
  void ReadInOrder(std::span<const TRowSpan> spans, std::uint16_t* out) const;
  void ReadInterlaced(std::span<const TRowSpan> spans, std::uint16_t* out) const;
  // Whether an interlaced decoder can give the spans without starting again.
  bool Continues(std::span<const TRowSpan> spans) const;
  // Ends the read, dropping the decoder, when the run is ending.
  void StopIfInterrupted() const;

  std::shared_ptr<const TPictureFile> file_;
  TSampleFormat format_;
  bool interlaced_ = false;
  int bytesPerSample_ = 1;
  mutable std::mutex mutex_;                      // guards what follows
  mutable std::unique_ptr<TPngDecoder> decoder_;  // where the last read stopped
  mutable std::uint64_t decodes_ = 0;
};

}  // namespace rp
