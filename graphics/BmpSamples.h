// A BMP picture's own samples: its pixels decoded as the surface would show them (8 bits a
// channel, red, green, blue), read by rows without a surface.
#pragma once

#include <memory>

#include "BmpHeader.h"
#include "ByteSource.h"
#include "SampleSource.h"

namespace rp {

class TBmpSamples final : public TSampleSource {
 public:
  TBmpSamples(std::shared_ptr<const TByteSource> file, const BmpDescription& description);

  const TSampleFormat& Format() const override { return format_; }
  void ReadSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override;

 private:
  std::shared_ptr<const TByteSource> file_;
  BmpDescription description_;
  TSampleFormat format_;
};

}  // namespace rp
