// A BMP picture's own samples: its pixels decoded as the surface would show them (8 bits a
// channel, red, green, blue), read by rows without a surface.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "BmpDecode.h"
#include "BmpHeader.h"
#include "ByteSource.h"
#include "SampleSource.h"

namespace rp {

class TPictureFile;

class TBmpSamples final : public TSampleSource {
 public:
  // A picture of 0 x 0 pixels, with no file, for a BMP file of length 0.
  TBmpSamples() = default;
  TBmpSamples(std::shared_ptr<const TByteSource> file, const BmpDescription& description);

  const TSampleFormat& Format() const override { return format_; }

 protected:
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override;

 private:
  std::shared_ptr<const TByteSource> file_;
  BmpDescription description_;
  TSampleFormat format_;
  // Where RLE walks have been: a profile read in pieces walks the stream about once.
  mutable std::mutex walked_;
  mutable TRleCheckpoints checkpoints_;
};

// Reads and checks the headers and colour table of the BMP file, and tells a stream how far its
// picture can reach. Nothing for a file of length 0 (an empty picture). Throws EReadError when
// the file ends inside them or reading them fails, EInvalidGraphic when they describe no bitmap.
std::optional<BmpDescription> ReadBmpHeaders(const TPictureFile& file);

// The samples of the BMP file, its headers read now (ReadBmpHeaders); 0 x 0 pixels for a file
// of length 0.
std::shared_ptr<const TSampleSource> OpenBmpSamples(std::shared_ptr<const TPictureFile> file);

}  // namespace rp
