// A picture loaded from a BMP file. The headers and colour table are read at load; the picture
// then holds the file open, shared by every copy of the bitmap until the last one goes, and
// pixels are read and decoded only when a block of the picture is asked for, typically by a
// canvas drawing the visible part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BmpDecode.h"
#include "ByteSource.h"
#include "Color.h"
#include "SampleSource.h"

namespace rp {

class TPictureFile;

class TBitmap {
 public:
  TBitmap() = default;  // an empty picture

  // Replaces the picture with the one in the file; on failure the bitmap is left as it was.
  // Throws EFOpenError, EReadError (the file ends inside the headers or colour table, or reading
  // them fails) or EInvalidGraphic. A file of length 0 gives an empty picture, which holds no file.
  void LoadFromFile(const std::string& path);
  // The same from a file already open, for a caller that has looked at its first bytes.
  void LoadFromOpenFile(std::shared_ptr<const TPictureFile> file);
  // Makes this bitmap a copy of `source`, sharing its picture and the file it holds.
  void Assign(const TBitmap& source);

  std::int64_t Width() const;
  std::int64_t Height() const;
  bool Empty() const;

  // Decodes a block that lies inside the picture into `out` (see DecodeBmpBlock). The file may
  // have changed since the load: pixels whose bytes it no longer holds come out black.
  void DecodeBlock(const PixelBlock& block, TColor* out, std::ptrdiff_t outStride) const;
  // Decodes windows of rows that lie inside the picture, their rows strictly increasing, all in
  // one pass: the bytes of each row they cover, and an RLE stream walked once for all of them.
  void DecodeWindows(std::span<const TRowWindow> windows) const;

  // Takes a picture that another format's reader gives as samples. On a surface it is drawn as
  // 8-bit colour: a grey level in all three channels, 16-bit samples as round(v * 255 / 65535).
  void LoadFromSource(std::shared_ptr<const TSampleSource> source);
  // The picture's own samples, sharing the picture and the file it holds. An empty bitmap gives
  // a source of 0 x 0 pixels.
  std::shared_ptr<const TSampleSource> Samples() const;

  // Loads from bytes in memory, kept alive by `owner`, for callers that already hold a file's
  // contents. The same rules as LoadFromFile.
  void LoadFromBytes(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size);

 private:
  struct Picture;
  // Takes the picture whose first bytes (the whole file, or at least kBmpHeaderMaxBytes of it)
  // are `head`, reading its pixels from `file` later.
  void Load(std::shared_ptr<const TByteSource> file, const std::uint8_t* head, std::size_t size);

  std::shared_ptr<const Picture> picture_;
};

}  // namespace rp
