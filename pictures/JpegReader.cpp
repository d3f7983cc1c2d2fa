#include "JpegReader.h"

// jpeglib.h needs the standard types declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "PictureReader.h"

namespace rp {

// No real picture has more scans than this (libjpeg writes 10 at most); a file with thousands of
// tiny scans over a large picture would make every one of them a pass over the whole picture.
constexpr int kMaxScans = 100;
// A picture in more than one scan is held whole as coefficients, 128 bytes an 8 x 8 block.
constexpr std::uint64_t kMaxCoefficientBytes = std::uint64_t{1} << 30;

// libjpeg's state for one pass through the file. libjpeg reports errors through OnError, which
// jumps back to the frame that called into libjpeg (Guarded); the exception is thrown after.
struct TJpegDecoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump;
  bool created = false;
  const TPictureFile* file = nullptr;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{64} << 10);
  std::uint64_t nextRead = 0;  // where the next block of the file starts
  bool cutShort = false;
  char message[JMSG_LENGTH_MAX + 64] = "";
  std::int64_t cropLeft = 0, cropRight = 0;  // the columns decoded
  bool oneScan = false;                      // the picture is decoded as its data is read
  std::vector<std::uint8_t> row;

  ~TJpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

namespace {

TJpegDecoder& DecoderOf(j_common_ptr c) {
  return *static_cast<TJpegDecoder*>(c->client_data);
}

[[noreturn]] void Stop(TJpegDecoder& d, const char* message) {
  std::snprintf(d.message, sizeof d.message, "%s", message);
  std::longjmp(d.jump, 1);
}

[[noreturn]] void OnError(j_common_ptr c) {
  TJpegDecoder& d = DecoderOf(c);
  char message[JMSG_LENGTH_MAX];
  (*c->err->format_message)(c, message);
  Stop(d, message);
}

void OnMessage(j_common_ptr) {}  // warnings (corrupt data that libjpeg gets past) are not shown

void OnWarning(j_common_ptr c, int level) {
  // A picture in one scan whose data stops early (the file ends, or a marker comes in the middle
  // of the data) ends there, as a file cut short does: libjpeg would make up every row after it,
  // however many the header declares.
  TJpegDecoder& d = DecoderOf(c);
  if (level < 0 && c->err->msg_code == JWRN_HIT_MARKER && d.oneScan) {
    d.cutShort = true;
    std::snprintf(d.message, sizeof d.message, "the picture's data ends early");
    std::longjmp(d.jump, 1);
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr c) {
  TJpegDecoder& d = DecoderOf(reinterpret_cast<j_common_ptr>(c));
  const std::size_t n = d.file->ReadAt(d.nextRead, d.buffer.data(), d.buffer.size());
  if (n == 0) {
    d.cutShort = true;
    Stop(d, "the file ends early");
  }
  d.nextRead += n;
  d.source.next_input_byte = d.buffer.data();
  d.source.bytes_in_buffer = n;
  return TRUE;
}

void SkipInput(j_decompress_ptr c, long count) {
  TJpegDecoder& d = DecoderOf(reinterpret_cast<j_common_ptr>(c));
  if (count <= 0) return;
  const auto n = static_cast<std::uint64_t>(count);
  if (n <= d.source.bytes_in_buffer) {
    d.source.next_input_byte += n;
    d.source.bytes_in_buffer -= n;
    return;
  }
  d.nextRead += n - d.source.bytes_in_buffer;
  d.source.bytes_in_buffer = 0;
}

void OnProgress(j_common_ptr c) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(c);
  if (cinfo->input_scan_number > kMaxScans) {
    char message[64];
    std::snprintf(message, sizeof message, "the file has more than %d scans", kMaxScans);
    Stop(DecoderOf(c), message);
  }
}

// The number of scans (SOS markers) in the file, walking its marker segments and the data after
// each scan header; counting stops past `limit`. A picture in many scans is decoded into memory
// scan by scan before its first row comes out: counting first refuses too many scans before any
// of that memory is touched.
int CountScans(const TPictureFile& file, int limit) {
  std::vector<std::uint8_t> buffer(std::size_t{64} << 10);
  std::uint64_t at = 0, filled = 0, start = 0;  // buffer holds [start, start + filled)
  const auto byte = [&](std::uint64_t i) -> int {
    if (i < start || i >= start + filled) {
      start = i;
      filled = file.ReadAt(i, buffer.data(), buffer.size());
      if (filled == 0) return -1;
    }
    return buffer[static_cast<std::size_t>(i - start)];
  };
  int scans = 0;
  at = 2;  // after SOI
  for (;;) {
    if (byte(at) != 0xFF) return scans;
    int marker = byte(at + 1);
    while (marker == 0xFF) marker = byte(++at + 1);  // fill bytes
    if (marker < 0 || marker == 0xD9) return scans;  // the end of the file or of the picture
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    const int high = byte(at), low = byte(at + 1);
    if (high < 0 || low < 0) return scans;
    at += static_cast<std::uint64_t>(high << 8 | low);
    if (marker != 0xDA) continue;
    if (++scans > limit) return scans;
    // The scan's data runs to the next marker that is not a stuffed byte or a restart.
    for (;;) {
      const int b = byte(at);
      if (b < 0) return scans;
      if (b != 0xFF) {
        ++at;
        continue;
      }
      const int next = byte(at + 1);
      if (next < 0) return scans;
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
        continue;
      }
      break;
    }
  }
}

// Runs `step`, which calls libjpeg; false when libjpeg reported an error.
template <class Step>
bool Guarded(TJpegDecoder& d, Step&& step) {
  if (setjmp(d.jump) != 0) return false;
  step();
  return true;
}

}  // namespace

TJpegSamples::TJpegSamples(std::shared_ptr<const TPictureFile> file) : file_(std::move(file)) {
  // The header only: the first read starts the decoder for the columns it needs.
  const auto header = Start(0, -1, false);
  const jpeg_decompress_struct& c = header->cinfo;
  format_.width = c.image_width;
  format_.height = c.image_height;
  format_.channels = c.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  format_.maxValue = 255;
}

TJpegSamples::~TJpegSamples() = default;

std::unique_ptr<TJpegDecoder> TJpegSamples::Start(std::int64_t left, std::int64_t right,
                                                  bool decode) const {
  auto owned = std::make_unique<TJpegDecoder>();
  TJpegDecoder& d = *owned;
  d.file = file_.get();
  jpeg_decompress_struct& c = d.cinfo;
  c.err = jpeg_std_error(&d.errors);
  d.errors.error_exit = OnError;
  d.errors.output_message = OnMessage;
  d.errors.emit_message = OnWarning;
  d.source.init_source = InitSource;
  d.source.fill_input_buffer = FillInput;
  d.source.skip_input_data = SkipInput;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = TermSource;
  d.progress.progress_monitor = OnProgress;
  const auto fail = [&] {
    if (d.cutShort) throw EPictureCutShort("JPEG: the file ends inside its header");
    throw EPictureError(std::string("JPEG: ") + d.message);
  };

  if (!Guarded(d, [&] {
        jpeg_create_decompress(&c);
        d.created = true;
        c.client_data = &d;
        c.src = &d.source;
        c.progress = &d.progress;
        c.mem->max_memory_to_use = static_cast<long>(kMaxCoefficientBytes + (64 << 20));
        jpeg_read_header(&c, TRUE);
      }))
    fail();

  file_->LimitStream(CompressedPictureBytes(c.image_width, c.image_height, c.num_components),
                     c.image_width, c.image_height);
  switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE:
      c.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      c.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      throw EPictureError("JPEG with CMYK colours is not supported");
    default:
      throw EPictureError("JPEG with " + Number(static_cast<std::uint64_t>(c.num_components)) +
                          " colour components of no known kind is not supported");
  }
  d.oneScan = !jpeg_has_multiple_scans(&c);
  if (!d.oneScan) {
    // Such a picture is decoded whole into coefficients before its first row comes out. Each
    // 8 x 8 block costs at least one bit of the file in the first scan, so a header that
    // declares more blocks than that is not a picture the file holds.
    std::uint64_t blocks = 0;
    for (int i = 0; i < c.num_components; ++i)
      blocks += std::uint64_t{c.comp_info[i].width_in_blocks} * c.comp_info[i].height_in_blocks;
    if (blocks > 4096 && !file_->Holds((blocks - 4096 + 7) / 8))
      throw EPictureError("JPEG: the file, " + Number(file_->Size()) +
                          " bytes, is too short for a progressive picture of " +
                          Number(c.image_width) + " x " + Number(c.image_height) + " pixels");
    if (decode && CountScans(*file_, kMaxScans) > kMaxScans)
      throw EPictureError("JPEG: the file has more than " + Number(kMaxScans) + " scans");
    if (blocks * 128 > kMaxCoefficientBytes)
      throw EPictureError("JPEG: progressive pictures of " + Number(c.image_width) + " x " +
                          Number(c.image_height) + " pixels are too large to read");
  }
  if (!decode) return owned;

  if (!Guarded(d, [&] {
        jpeg_start_decompress(&c);
        const auto width = static_cast<std::int64_t>(c.output_width);
        if (right < 0 || right > width) right = width;
        // Upsampled colour at the edges of a cropped region is made from the edge alone; one
        // iMCU more on each side gives the columns asked for their true neighbours.
        const std::int64_t margin = std::int64_t{c.max_h_samp_factor} * DCTSIZE;
        left = std::max<std::int64_t>(0, left - margin);
        right = std::min(width, right + margin);
        if (left > 0 || right < width) {
          auto x = static_cast<JDIMENSION>(left);
          auto w = static_cast<JDIMENSION>(right - left);
          jpeg_crop_scanline(&c, &x, &w);
          left = x;
          right = std::int64_t{x} + w;
        } else {
          left = 0;
        }
      })) {
    if (d.cutShort) throw EPictureCutShort("JPEG: the file ends before the picture's first row");
    throw EPictureError(std::string("JPEG: ") + d.message);
  }
  d.cropLeft = left;
  d.cropRight = right;
  d.row.resize(static_cast<std::size_t>(c.output_width) * c.output_components);
  return owned;
}

void TJpegSamples::ReadSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  if (spans.empty()) return;
  const TColumns columns = ColumnsOf(spans);
  if (!decoder_ || decoder_->cinfo.output_scanline > spans[0].row ||
      columns.left < decoder_->cropLeft || columns.right > decoder_->cropRight) {
    decoder_.reset();
    std::unique_ptr<TJpegDecoder> fresh;
    try {
      fresh = Start(columns.left, columns.right, true);
    } catch (const EPictureCutShort&) {
      ZeroSpans(spans, format_.channels, out);
      throw;
    }
    if (fresh->cinfo.image_width != format_.width || fresh->cinfo.image_height != format_.height ||
        fresh->cinfo.output_components != format_.channels)
      throw EPictureError("JPEG: the file changed while it was read");
    decoder_ = std::move(fresh);
  }
  TJpegDecoder& d = *decoder_;
  const int channels = format_.channels;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TRowSpan& s = spans[i];
    const bool read = Guarded(d, [&] {
      const auto row = static_cast<JDIMENSION>(s.row);
      if (d.cinfo.output_scanline < row)
        jpeg_skip_scanlines(&d.cinfo, row - d.cinfo.output_scanline);
      JSAMPROW rows[1] = {d.row.data()};
      while (d.cinfo.output_scanline <= row) jpeg_read_scanlines(&d.cinfo, rows, 1);
    });
    if (!read) {
      ZeroSpans(spans.subspan(i), channels, out);
      Fail(s.row);
    }
    const std::uint8_t* src =
        d.row.data() + static_cast<std::size_t>(s.left - d.cropLeft) * channels;
    const std::size_t n = static_cast<std::size_t>(s.width) * channels;
    std::copy_n(src, n, out);
    out += n;
  }
}

void TJpegSamples::Fail(std::int64_t row) const {
  const bool cutShort = decoder_->cutShort;
  const std::string message = decoder_->message;
  decoder_.reset();
  if (cutShort)
    throw EPictureCutShort("JPEG: the file ends before row " + Number(row) + " is complete");
  throw EPictureError("JPEG: " + message);
}

}  // namespace rp
