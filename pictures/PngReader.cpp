#include "PngReader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PictureReader.h"

namespace rp {

// libpng's state for one pass through the file. libpng reports errors through OnError, which
// jumps back to the frame that called into libpng (Guarded); no C++ frame with anything to
// destroy lies between, and the exception is thrown only after the jump.
struct TPngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf jump;
  const TPictureFile* file = nullptr;
  // The file is read ahead in blocks, so that libpng's small reads are not each a system call.
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{64} << 10);
  std::uint64_t bufferAt = 0;
  std::size_t pos = 0, filled = 0;
  bool cutShort = false;
  char message[256] = "";
  std::vector<std::uint8_t> row;  // one row as libpng gives it
  std::uint32_t nextRow = 0;      // the next row libpng gives (rows in order)
  bool used = false;
  // What the header says.
  TSampleFormat format;
  bool interlaced = false;
  int bytesPerSample = 1;

  ~TPngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

namespace {

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto& d = *static_cast<TPngDecoder*>(png_get_error_ptr(png));
  std::snprintf(d.message, sizeof d.message, "%s", message);
  std::longjmp(d.jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto& d = *static_cast<TPngDecoder*>(png_get_io_ptr(png));
  while (length > 0) {
    if (d.pos == d.filled) {
      d.bufferAt += d.filled;
      d.pos = 0;
      d.filled = d.file->ReadAt(d.bufferAt, d.buffer.data(), d.buffer.size());
      if (d.filled == 0) {
        d.cutShort = true;
        png_error(png, "the file ends early");
      }
    }
    const std::size_t n = std::min(length, d.filled - d.pos);
    std::memcpy(data, d.buffer.data() + d.pos, n);
    d.pos += n;
    data += n;
    length -= n;
  }
}

// Runs `step`, which calls libpng; false when libpng reported an error.
template <class Step>
bool Guarded(TPngDecoder& d, Step&& step) {
  if (setjmp(d.jump) != 0) return false;
  step();
  return true;
}

// `pixels` pixels of a row as libpng gives them, as samples.
void Convert(const std::uint8_t* src, std::size_t samples, int bytesPerSample, std::uint16_t* out) {
  if (bytesPerSample == 1) {
    std::copy_n(src, samples, out);
    return;
  }
  for (std::size_t i = 0; i < samples; ++i, src += 2)
    out[i] = static_cast<std::uint16_t>(src[0] << 8 | src[1]);
}

}  // namespace

TPngSamples::TPngSamples(std::shared_ptr<const TPictureFile> file) : file_(std::move(file)) {
  decoder_ = Start();
  format_ = decoder_->format;
  interlaced_ = decoder_->interlaced;
  bytesPerSample_ = decoder_->bytesPerSample;
}

TPngSamples::~TPngSamples() = default;

std::unique_ptr<TPngDecoder> TPngSamples::Start() const {
  auto owned = std::make_unique<TPngDecoder>();
  TPngDecoder& d = *owned;
  d.file = file_.get();
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  const bool headerRead = Guarded(d, [&] {
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnError, OnWarning);
    if (d.png == nullptr) std::longjmp(d.jump, 1);
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr) png_error(d.png, "out of memory");
    png_set_read_fn(d.png, &d, ReadData);
    // The size of a picture is bounded below by what its rows cost, not by a fixed limit.
    png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(d.png, std::size_t{1} << 20);
    // Only the chunks that make the pixels are read: no text, colour profile or gamma.
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(d.png, d.info);
    png_get_IHDR(d.png, d.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  });
  if (!headerRead) {
    if (d.png == nullptr) throw std::bad_alloc();
    if (d.cutShort) throw EPictureCutShort("PNG: the file ends inside its header");
    throw EPictureError(std::string("PNG: ") + d.message);
  }

  TSampleFormat f;
  f.width = width;
  f.height = height;
  f.channels = (colorType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
  f.maxValue = depth == 16 ? 65535 : 255;
  const int bytesPerSample = depth == 16 ? 2 : 1;
  // libpng holds two rows of the picture; a header does not get to choose how large. Deflate
  // makes at most about 1032 bytes of one, so a row needs a part of the file that size.
  const std::uint64_t rowBytes = std::uint64_t{width} * f.channels * bytesPerSample +
                                 (colorType & PNG_COLOR_MASK_ALPHA ? width * 2ull : 0);
  file_->LimitStream(CompressedPictureBytes(width, height, rowBytes / std::max(width, 1u) + 1),
                     width, height);
  if (rowBytes > 4096 && !file_->Holds((rowBytes - 4096 + 1099) / 1100))
    throw EPictureError("PNG: the file, " + Number(file_->Size()) +
                        " bytes, is too short for rows of " + Number(width) + " pixels");
  if (rowBytes > kMaxRowBytes)
    throw EPictureError("PNG: rows of " + Number(width) + " pixels are too wide to read");

  const bool ready = Guarded(d, [&] {
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    png_set_strip_alpha(d.png);
    png_read_update_info(d.png, d.info);
  });
  if (!ready) throw EPictureError(std::string("PNG: ") + d.message);
  if (png_get_channels(d.png, d.info) != f.channels ||
      png_get_bit_depth(d.png, d.info) != bytesPerSample * 8)
    throw EPictureError("PNG: libpng gives these pixels in an unexpected layout");
  d.row.resize(png_get_rowbytes(d.png, d.info));

  d.format = f;
  d.interlaced = interlace != PNG_INTERLACE_NONE;
  d.bytesPerSample = bytesPerSample;
  return owned;
}

void TPngSamples::ReadSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  if (spans.empty()) return;
  // The decoder made by the constructor serves the first read; after that a read starts anew
  // when it needs a row that libpng has passed.
  if (!decoder_ || (interlaced_ ? decoder_->used : decoder_->nextRow > spans[0].row)) {
    decoder_.reset();
    std::unique_ptr<TPngDecoder> fresh;
    try {
      fresh = Start();
    } catch (const EPictureCutShort&) {
      ZeroSpans(spans, format_.channels, out);
      throw;
    }
    const TSampleFormat& f = fresh->format;
    if (f.width != format_.width || f.height != format_.height || f.channels != format_.channels ||
        f.maxValue != format_.maxValue || fresh->interlaced != interlaced_)
      throw EPictureError("PNG: the file changed while it was read");
    decoder_ = std::move(fresh);
  }
  decoder_->used = true;
  if (interlaced_)
    ReadInterlaced(spans, out);
  else
    ReadInOrder(spans, out);
}

void TPngSamples::ReadInOrder(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  TPngDecoder& d = *decoder_;
  const std::size_t pixelBytes = static_cast<std::size_t>(format_.channels) * bytesPerSample_;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TRowSpan& s = spans[i];
    const bool read = Guarded(d, [&] {
      while (d.nextRow <= s.row) {
        png_read_row(d.png, d.row.data(), nullptr);
        ++d.nextRow;
      }
    });
    if (!read) {
      ZeroSpans(spans.subspan(i), format_.channels, out);
      Fail(s.row);
    }
    Convert(d.row.data() + static_cast<std::size_t>(s.left) * pixelBytes,
            static_cast<std::size_t>(s.width) * format_.channels, bytesPerSample_, out);
    out += static_cast<std::size_t>(s.width) * format_.channels;
  }
}

void TPngSamples::Fail(std::int64_t row) const {
  const bool cutShort = decoder_->cutShort;
  const std::string message = decoder_->message;
  decoder_.reset();
  if (cutShort)
    throw EPictureCutShort("PNG: the file ends before row " + Number(row) + " is complete");
  throw EPictureError("PNG: " + message);
}

void TPngSamples::ReadInterlaced(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  // Adam7 gives every row's pixels over seven passes; libpng hands out each pass's rows, and the
  // pixels that fall in the spans are put in place. Reading ends with the last pass row that
  // holds any of them.
  TPngDecoder& d = *decoder_;
  const std::vector<std::size_t> offsets = SpanOffsets(spans, format_.channels);
  const std::size_t total =
      offsets.back() + static_cast<std::size_t>(spans.back().width) * format_.channels;
  std::fill(out, out + total, std::uint16_t{0});
  const auto width = static_cast<png_uint_32>(format_.width);
  const auto height = static_cast<png_uint_32>(format_.height);
  const std::size_t pixelBytes = static_cast<std::size_t>(format_.channels) * bytesPerSample_;

  // The span of image row y, or none.
  const auto spanOf = [&](std::int64_t y) -> const TRowSpan* {
    const auto it = std::lower_bound(spans.begin(), spans.end(), y,
                                     [](const TRowSpan& s, std::int64_t r) { return s.row < r; });
    return it != spans.end() && it->row == y ? &*it : nullptr;
  };
  // Whether pass p holds pixels of span s: its row is in the pass, and a column too.
  const auto holds = [](int p, const TRowSpan& s) {
    if (!PNG_ROW_IN_INTERLACE_PASS(s.row, p)) return false;
    const std::int64_t step = std::int64_t{1} << PNG_PASS_COL_SHIFT(p);
    const std::int64_t first =
        std::max<std::int64_t>(0, (s.left - PNG_PASS_START_COL(p) + step - 1) / step);
    return PNG_PASS_START_COL(p) + first * step < s.left + s.width;
  };
  int lastPass = -1;
  std::int64_t lastRow = -1;
  for (int p = 0; p < 7; ++p)
    for (const TRowSpan& s : spans)
      if (PNG_PASS_COLS(width, p) != 0 && holds(p, s)) lastPass = p, lastRow = s.row;

  for (int p = 0; p <= lastPass; ++p) {
    const png_uint_32 rows = PNG_PASS_ROWS(height, p);
    if (rows == 0 || PNG_PASS_COLS(width, p) == 0) continue;  // libpng skips empty passes
    const std::int64_t step = std::int64_t{1} << PNG_PASS_COL_SHIFT(p);
    for (png_uint_32 r = 0; r < rows; ++r) {
      const std::int64_t y = PNG_ROW_FROM_PASS_ROW(r, p);
      if (p == lastPass && y > lastRow) return;
      if (!Guarded(d, [&] { png_read_row(d.png, d.row.data(), nullptr); })) Fail(y);
      const TRowSpan* s = spanOf(y);
      if (s == nullptr || !holds(p, *s)) continue;
      std::uint16_t* dst = out + offsets[static_cast<std::size_t>(s - spans.data())];
      std::int64_t x =
          std::max<std::int64_t>(0, (s->left - PNG_PASS_START_COL(p) + step - 1) / step);
      for (std::int64_t col = PNG_PASS_START_COL(p) + x * step; col < s->left + s->width;
           col += step, ++x)
        Convert(d.row.data() + static_cast<std::size_t>(x) * pixelBytes, format_.channels,
                bytesPerSample_, dst + static_cast<std::size_t>(col - s->left) * format_.channels);
    }
  }
}

}  // namespace rp
