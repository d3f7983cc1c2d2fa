#include "PngReader.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "LibraryGuard.h"
#include "PictureReader.h"
#include "graphics/BufferedBytes.h"
#include "graphics/Interrupt.h"

namespace rp {

// libpng's state for one pass through the file. libpng reports errors through OnError, which
// stops the guard (see TLibraryGuard).
struct TPngDecoder {
  explicit TPngDecoder(const TPictureFile& file) : in(file, 0) {}

  png_structp png = nullptr;
  png_infop info = nullptr;
  TLibraryGuard guard;
  TBufferedBytes in;
  std::vector<std::uint8_t> row;  // one row as libpng gives it
  std::uint32_t nextRow = 0;      // the next row libpng gives (rows in order)
  // Interlaced: the next pass row libpng gives, and the pixels kept of those it gave (the even
  // rows among keepRows rows from keepTop, keepWidth columns from keepLeft, as libpng gives
  // them), when they fit kKeptBytes.
  int pass = 0;
  std::uint32_t passRow = 0;
  bool keeping = false;
  std::int64_t keepTop = 0, keepRows = 0, keepLeft = 0, keepWidth = 0;
  std::vector<std::uint8_t> kept;
  // What the header says.
  TSampleFormat format;
  bool interlaced = false;
  int bytesPerSample = 1;

  ~TPngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

namespace {

// libpng holds two rows of the picture and the reader one more: a row is held to 4 MiB, so that
// a decode stays within a few MiB whatever a header declares. A row of 16-bit RGB is then up to
// 699,050 pixels wide, of 8-bit grey 4,194,304.
constexpr std::uint64_t kMaxPngRowBytes = std::uint64_t{4} << 20;

// What an interlaced picture keeps of its passes between reads, in bytes of pixels as libpng
// gives them (8 MiB): the even rows only, since an odd row comes whole in the last pass and goes
// straight to the read that wants it. A column of a picture 2,796,202 rows high in 8-bit colour,
// or a band of rows as long as the rows below it fit.
constexpr std::uint64_t kKeptBytes = std::uint64_t{8} << 20;

// The even rows among `rows` rows from `top`: what a window of them keeps.
std::int64_t EvenRows(std::int64_t top, std::int64_t rows) {
  return rows <= 0 ? 0 : (top + rows + 1) / 2 - (top + 1) / 2;
}

// The pixels an interlaced decode keeps of its passes, rows and columns: those of the even rows
// among them.
struct TKeptWindow {
  std::int64_t top = 0, rows = 0, left = 0, width = 0;
};

// What a decode that starts for `spans` keeps of its passes: the spans' rows and columns, and as
// many more as fit kKeptBytes, chosen for the reads that follow down the picture to be served
// by as few decodes as can be. Two shapes: (a) every row left down to the bottom, in the spans'
// columns widened to what fits, ahead of the way the spans' columns move from row to row; (b)
// whole rows, as many as fit: a decode per group of rows, whatever the band. (a) serves the
// band until it leaves those columns (a column down the picture: to the bottom, in one decode).
// None when not even the spans' pixels fit. Only the even rows count: the odd ones are not kept.
std::optional<TKeptWindow> KeptWindow(std::span<const TRowSpan> spans, const TSampleFormat& f,
                                      int bytesPerSample) {
  const TColumns c = ColumnsOf(spans);
  const auto fit = static_cast<std::int64_t>(kKeptBytes) / (f.channels * bytesPerSample);  // pixels
  const std::int64_t top = spans.front().row, below = f.height - top;
  const std::int64_t callRows = spans.back().row - top + 1, callWidth = c.right - c.left;
  // The rows from `top` whose even rows number `even`, as many as the picture holds.
  const auto rowsHolding = [&](std::int64_t even) { return std::min(below, 2 * even + (top & 1)); };
  const std::int64_t evenBelow = std::max<std::int64_t>(1, EvenRows(top, below));
  const std::int64_t evenInCall = std::max<std::int64_t>(1, EvenRows(top, callRows));
  // How far the band moves, in columns a row, from the call's first row to its last.
  const TRowSpan& a = spans.front();
  const TRowSpan& b = spans.back();
  const double drift = callRows < 2 ? 0.0
                                    : (static_cast<double>(b.left + b.width - a.left - a.width) +
                                       static_cast<double>(b.left - a.left)) /
                                          2.0 / static_cast<double>(callRows - 1);
  const auto decodes = [&](double rows) {
    return std::ceil(static_cast<double>(below) / std::max(1.0, rows));
  };
  std::optional<TKeptWindow> best;
  double fewest = 0;
  if (fit / evenBelow >= callWidth) {
    TKeptWindow w{top, below, c.left, std::min(f.width, fit / evenBelow)};
    const std::int64_t slack = w.width - callWidth;
    w.left = drift > 0 ? c.left : drift < 0 ? c.right - w.width : c.left - slack / 2;
    w.left = std::clamp<std::int64_t>(w.left, 0, f.width - w.width);
    best = w;
    fewest = drift == 0 ? 1 : decodes(static_cast<double>(slack) / std::fabs(drift) + callRows);
  }
  if (fit / f.width >= evenInCall) {
    const TKeptWindow w{top, rowsHolding(fit / f.width), 0, f.width};
    if (!best || decodes(static_cast<double>(w.rows)) <= fewest) return w;
  }
  if (!best && fit / callWidth >= evenInCall)
    best = TKeptWindow{top, rowsHolding(fit / callWidth), c.left, callWidth};
  return best;
}

// Deflate makes at most about 1032 bytes of one: a row of n bytes needs a part of the file's
// image data (its IDAT chunks) about n / 1032 bytes long.
std::uint64_t ImageDataNeeded(std::uint64_t rowBytes) {
  return rowBytes > 4096 ? (rowBytes - 4096) / 1100 : 0;
}

// The bytes of image data (IDAT chunks, those the file holds) from the chunk at `offset` on, up
// to `needed`: the chunk headers are walked, not their data.
std::uint64_t ImageDataBytes(const TPictureFile& file, std::uint64_t offset, std::uint64_t needed) {
  std::uint64_t found = 0;
  std::uint8_t head[8], last;
  while (found < needed && file.ReadAt(offset, head, 8) == 8) {
    const std::uint64_t length = std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                                 std::uint64_t{head[2]} << 8 | head[3];
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    if (std::memcmp(head + 4, "IDAT", 4) == 0 && length > 0) {
      const std::uint64_t want = std::min(length, needed - found);
      if (file.ReadAt(offset + 8 + want - 1, &last, 1) != 1) {  // the file ends inside
        const std::uint64_t size = file.Size();
        return found + (size > offset + 8 ? std::min(want, size - offset - 8) : 0);
      }
      found += want;
    }
    offset += 12 + length;
  }
  return found;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  static_cast<TPngDecoder*>(png_get_error_ptr(png))->guard.Stop(message);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto& d = *static_cast<TPngDecoder*>(png_get_io_ptr(png));
  while (length > 0) {
    if (!d.in.Have(1)) {
      d.guard.cutShort = true;
      png_error(png, "the file ends early");
    }
    const std::size_t n = std::min(length, d.in.Available());
    std::memcpy(data, d.in.Data(), n);
    d.in.Skip(n);
    data += n;
    length -= n;
  }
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

std::unique_ptr<TPngDecoder> TPngSamples::Start(bool again) const {
  auto owned = std::make_unique<TPngDecoder>(*file_);
  TPngDecoder& d = *owned;
  // libpng reports a failure to make its structures by returning none.
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnError, OnWarning);
  if (d.png != nullptr) d.info = png_create_info_struct(d.png);
  if (d.info == nullptr) throw std::bad_alloc();
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  const bool headerRead = Guarded(d.guard, [&] {
    png_set_read_fn(d.png, &d, ReadData);
    // The size of a picture is bounded below by what its rows cost, not by a fixed limit.
    png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // The only chunks read whole are PLTE and tRNS, at most 768 bytes.
    png_set_chunk_malloc_max(d.png, std::size_t{64} << 10);
    // Only the chunks that make the pixels are read: no text, colour profile or gamma.
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // A band wider than what an interlaced decode keeps decodes the first six passes again for
    // each group of rows; a tenth of that time went on the Adler-32 of the inflated data, which
    // only the end of the data checks. The chunks' CRC-32 still guard every byte read, and the
    // first decode checks the Adler-32 where it reaches the end.
    if (again) png_set_option(d.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(d.png, d.info);
    png_get_IHDR(d.png, d.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  });
  if (!headerRead) ThrowLibraryFailure(d.guard, "PNG", "PNG: the file ends inside its header");

  TSampleFormat f;
  f.width = width;
  f.height = height;
  f.channels = (colorType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
  f.maxValue = depth == 16 ? 65535 : 255;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    f.greyColours = png_get_PLTE(d.png, d.info, &colours, &count) == PNG_INFO_PLTE &&
                    std::all_of(colours, colours + count, [](const png_color& c) {
                      return c.red == c.green && c.green == c.blue;
                    });
  }
  const int bytesPerSample = depth == 16 ? 2 : 1;
  // libpng holds two rows of the picture; a header does not get to choose how large. Only the
  // image data can make a row: the bytes of other chunks, or after the end, do not count. libpng
  // has read the first IDAT chunk's header, which ends where the reads stand.
  const std::uint64_t rowBytes = std::uint64_t{width} * f.channels * bytesPerSample +
                                 (colorType & PNG_COLOR_MASK_ALPHA ? width * 2ull : 0);
  file_->LimitStream(CompressedPictureBytes(width, height, rowBytes / std::max(width, 1u) + 1),
                     width, height);
  const std::uint64_t needed = ImageDataNeeded(rowBytes);
  const std::uint64_t data = needed == 0 ? 0 : ImageDataBytes(*file_, d.in.Offset() - 8, needed);
  CheckDeclaredSize("PNG", "the file's image data", data, needed,
                    "rows of " + Number(width) + " pixels");
  if (rowBytes > kMaxRowBytes || rowBytes > kMaxPngRowBytes)
    throw EPictureError("PNG: rows of " + Number(width) + " pixels are too wide to read");

  const bool ready = Guarded(d.guard, [&] {
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    png_set_strip_alpha(d.png);
    png_read_update_info(d.png, d.info);
  });
  if (!ready) ThrowLibraryFailure(d.guard, "PNG", "PNG: the file ends inside its header");
  if (png_get_channels(d.png, d.info) != f.channels ||
      png_get_bit_depth(d.png, d.info) != bytesPerSample * 8)
    throw EPictureError("PNG: libpng gives these pixels in an unexpected layout");
  d.row.resize(png_get_rowbytes(d.png, d.info));

  d.format = f;
  d.interlaced = interlace != PNG_INTERLACE_NONE;
  d.bytesPerSample = bytesPerSample;
  return owned;
}

void TPngSamples::ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The decoder made by the constructor serves the first read. After that a read goes on with
  // the same decoder when its rows come after those libpng has given (an interlaced picture:
  // when its pixels lie among those kept), and starts anew otherwise.
  if (!decoder_ || !(interlaced_ ? Continues(spans) : decoder_->nextRow <= spans[0].row)) {
    decoder_.reset();
    std::unique_ptr<TPngDecoder> fresh;
    try {
      fresh = Start(interlaced_);
    } catch (const EPictureCutShort&) {
      ZeroSpans(spans, format_.channels, out);
      throw;
    }
    const TSampleFormat& f = fresh->format;
    if (f.width != format_.width || f.height != format_.height || f.channels != format_.channels ||
        f.maxValue != format_.maxValue || fresh->interlaced != interlaced_)
      throw EPictureError("PNG: the file changed while it was read");
    decoder_ = std::move(fresh);
    ++decodes_;
  }
  if (interlaced_)
    ReadInterlaced(spans, out);
  else
    ReadInOrder(spans, out);
}

std::uint64_t TPngSamples::DecodesStarted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return decodes_;
}

void TPngSamples::StopIfInterrupted() const {
  if (!InterruptPending()) return;
  decoder_.reset();
  RaiseIfInterrupted();
  throw EPictureError("PNG: the read was interrupted");
}

void TPngSamples::ReadInOrder(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  TPngDecoder& d = *decoder_;
  const std::size_t pixelBytes = static_cast<std::size_t>(format_.channels) * bytesPerSample_;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TRowSpan& s = spans[i];
    while (d.nextRow <= s.row) {
      StopIfInterrupted();
      if (!Guarded(d.guard, [&] { png_read_row(d.png, d.row.data(), nullptr); })) {
        ZeroSpans(spans.subspan(i), format_.channels, out);
        DropAndThrow(decoder_, "PNG", s.row);
      }
      ++d.nextRow;
    }
    Convert(d.row.data() + static_cast<std::size_t>(s.left) * pixelBytes,
            static_cast<std::size_t>(s.width) * format_.channels, bytesPerSample_, out);
    out += static_cast<std::size_t>(s.width) * format_.channels;
  }
}

// The last pass holds the odd rows, whole: the next of them it gives.
std::int64_t NextOddRow(int pass, std::uint32_t passRow) {
  return pass < 6 ? 1 : pass == 6 ? 2 * std::int64_t{passRow} + 1 : INT64_MAX;
}

bool TPngSamples::Continues(std::span<const TRowSpan> spans) const {
  const TPngDecoder& d = *decoder_;
  if (d.pass == 0 && d.passRow == 0 && !d.keeping) return true;  // nothing read or kept yet
  const TColumns c = ColumnsOf(spans);
  const auto odd =
      std::find_if(spans.begin(), spans.end(), [](const TRowSpan& s) { return (s.row & 1) != 0; });
  return d.keeping && spans[0].row >= d.keepTop && spans.back().row < d.keepTop + d.keepRows &&
         c.left >= d.keepLeft && c.right <= d.keepLeft + d.keepWidth &&
         (odd == spans.end() || odd->row >= NextOddRow(d.pass, d.passRow));
}

void TPngSamples::ReadInterlaced(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  // Adam7 gives every row's pixels over seven passes; libpng hands out each pass's rows, and the
  // pixels that fall in the spans are put in place. Reading ends with the last pass row that
  // holds any of them. The first six passes hold the even rows, the last one the odd rows, each
  // whole. So that a profile read in many calls decodes the picture once, or once per group of
  // rows, the first read keeps the even rows' pixels in a window from its first row down
  // (KeptWindow), within kKeptBytes; a later read whose pixels lie in the window goes on from
  // there, its odd rows taken from the last pass as it reaches them. Otherwise each read decodes
  // anew. (One function: the pass loop, its window and libpng's error path share the decoder's
  // state step by step, and read best together.)
  TPngDecoder& d = *decoder_;
  const int channels = format_.channels;
  const std::vector<std::size_t> offsets = SpanOffsets(spans, channels);
  const std::size_t total =
      offsets.back() + static_cast<std::size_t>(spans.back().width) * channels;
  const auto width = static_cast<png_uint_32>(format_.width);
  const auto height = static_cast<png_uint_32>(format_.height);
  const std::size_t pixelBytes = static_cast<std::size_t>(channels) * bytesPerSample_;
  if (d.pass == 0 && d.passRow == 0 && !d.keeping) {
    if (const std::optional<TKeptWindow> w = KeptWindow(spans, format_, bytesPerSample_)) {
      d.keeping = true;
      d.keepTop = w->top, d.keepRows = w->rows, d.keepLeft = w->left, d.keepWidth = w->width;
      d.kept.assign(static_cast<std::size_t>(EvenRows(w->top, w->rows) * w->width) * pixelBytes, 0);
    }
  }
  std::fill(out, out + total, std::uint16_t{0});
  const std::int64_t evenTop = d.keepTop + (d.keepTop & 1);
  // Where the kept pixels of even row y start.
  const auto keptRow = [&](std::int64_t y) {
    return d.kept.data() + static_cast<std::size_t>((y - evenTop) / 2 * d.keepWidth) * pixelBytes;
  };

  // The span of image row y, or none.
  const auto spanOf = [&](std::int64_t y) -> const TRowSpan* {
    const auto it = std::lower_bound(spans.begin(), spans.end(), y,
                                     [](const TRowSpan& s, std::int64_t r) { return s.row < r; });
    return it != spans.end() && it->row == y ? &*it : nullptr;
  };
  // The first column of pass p at or after `left`.
  const auto firstOf = [](int p, std::int64_t left) {
    const std::int64_t step = std::int64_t{1} << PNG_PASS_COL_SHIFT(p);
    return std::max<std::int64_t>(0, (left - PNG_PASS_START_COL(p) + step - 1) / step);
  };
  // Whether pass p holds pixels of span s: its row is in the pass, and a column too.
  const auto holds = [&](int p, const TRowSpan& s) {
    if (!PNG_ROW_IN_INTERLACE_PASS(s.row, p)) return false;
    return PNG_PASS_START_COL(p) + (firstOf(p, s.left) << PNG_PASS_COL_SHIFT(p)) < s.left + s.width;
  };
  int lastPass = -1;
  std::int64_t lastRow = -1;
  for (int p = 0; p < 7; ++p)
    for (const TRowSpan& s : spans)
      if (PNG_PASS_COLS(width, p) != 0 && holds(p, s)) lastPass = p, lastRow = s.row;
  // Calls put(col, x) for the columns `col` of pass p's row from left to right (excluded), x
  // being the pixel's place in the pass row.
  const auto forColumns = [&](int p, std::int64_t left, std::int64_t right, auto&& put) {
    const std::int64_t step = std::int64_t{1} << PNG_PASS_COL_SHIFT(p);
    std::int64_t x = firstOf(p, left);
    for (std::int64_t col = PNG_PASS_START_COL(p) + x * step; col < right; col += step, ++x)
      put(col, static_cast<std::size_t>(x));
  };
  // The kept pixels of the spans' even rows, into `out`.
  const auto copyKept = [&] {
    if (!d.keeping) return;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const TRowSpan& s = spans[i];
      if ((s.row & 1) != 0) continue;
      Convert(keptRow(s.row) + static_cast<std::size_t>(s.left - d.keepLeft) * pixelBytes,
              static_cast<std::size_t>(s.width) * channels, bytesPerSample_, out + offsets[i]);
    }
  };

  while (d.pass < 7) {
    const int p = d.pass;
    if (d.passRow >= PNG_PASS_ROWS(height, p) || PNG_PASS_COLS(width, p) == 0) {
      ++d.pass, d.passRow = 0;  // libpng skips empty passes
      continue;
    }
    const std::int64_t y = PNG_ROW_FROM_PASS_ROW(d.passRow, p);
    if (p > lastPass || (p == lastPass && y > lastRow)) break;
    StopIfInterrupted();
    if (!Guarded(d.guard, [&] { png_read_row(d.png, d.row.data(), nullptr); })) {
      copyKept();
      DropAndThrow(decoder_, "PNG", y);
    }
    ++d.passRow;
    if (d.keeping && (y & 1) == 0) {
      if (y >= d.keepTop && y < d.keepTop + d.keepRows) {
        std::uint8_t* const to = keptRow(y);
        const std::int64_t left = d.keepLeft;
        if (pixelBytes == 1)  // the common case, a byte a pixel, copied without a call a pixel
          forColumns(p, left, left + d.keepWidth, [&](std::int64_t col, std::size_t x) {
            to[static_cast<std::size_t>(col - left)] = d.row[x];
          });
        else
          forColumns(p, left, left + d.keepWidth, [&](std::int64_t col, std::size_t x) {
            std::memcpy(to + static_cast<std::size_t>(col - left) * pixelBytes,
                        d.row.data() + x * pixelBytes, pixelBytes);
          });
      }
    } else if (const TRowSpan* s = spanOf(y); s != nullptr && holds(p, *s)) {
      std::uint16_t* const to = out + offsets[static_cast<std::size_t>(s - spans.data())];
      forColumns(p, s->left, s->left + s->width, [&](std::int64_t col, std::size_t x) {
        Convert(d.row.data() + x * pixelBytes, channels, bytesPerSample_,
                to + static_cast<std::size_t>(col - s->left) * channels);
      });
    }
  }
  copyKept();
}

}  // namespace rp
