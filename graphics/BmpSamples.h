// A BMP picture's own samples: its pixels decoded as the surface would show them (8 bits a
// channel, red, green, blue), read by rows without a surface.
#pragma once

#include <memory>
#include <mutex>

#include "BmpDecode.h"
#include "BmpHeader.h"
#include "ByteSource.h"
#include "SampleSource.h"

namespace rp {

class TBmpSamples final : public TSampleSource {
 public:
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

}  // namespace rp
