#include "JpegReader.h"

// jpeglib.h needs the standard types declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <vector>

#include "JpegMemory.h"
#include "LibraryGuard.h"
#include "PictureReader.h"
#include "graphics/BufferedBytes.h"
#include "graphics/Interrupt.h"

namespace rp {

// No real picture has more scans than this (libjpeg writes 10 at most); a file with thousands of
// tiny scans over a large picture would make every one of them a pass over the whole picture.
constexpr int kMaxScans = 100;
// A picture in more than one scan is held whole as coefficients, 128 bytes an 8 x 8 block as
// libjpeg lays them out (TJpegMemory packs them), which a header may declare no more than.
constexpr std::uint64_t kMaxCoefficientBytes = std::uint64_t{1} << 30;
// Every scan is a pass over the blocks of its components. Each block costs at least a bit of
// image data (its DC difference), and an encoder's scans number a dozen or so, so that the
// passes over blocks stay under 16 per bit of image data; 2^18 passes over blocks (ten scans of
// a 1024 x 1024 colour picture, a few milliseconds) are always allowed.
constexpr std::uint64_t kPassesPerBit = 16;
constexpr std::uint64_t kFreePasses = std::uint64_t{1} << 18;
// What libjpeg may allocate besides the coefficients: its tables, row buffers and the marker
// reader's state, a few hundred kilobytes for the widest pictures.
constexpr std::uint64_t kWorkingBytes = std::uint64_t{16} << 20;

// libjpeg's state for one pass through the file. libjpeg reports errors through OnError, which
// stops the guard (see TLibraryGuard).
struct TJpegDecoder : TJpegClient {
  explicit TJpegDecoder(const TPictureFile& file) : in(file, 0) {}

  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  TLibraryGuard guard;
  bool created = false;
  TBufferedBytes in;
  std::int64_t cropLeft = 0, cropRight = 0;  // the columns decoded
  bool oneScan = false;                      // the picture is decoded as its data is read
  std::vector<std::uint8_t> row;
  TJpegMemory coefficients;  // what libjpeg holds, and its whole-image coefficients

  ~TJpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

namespace {

TJpegDecoder& DecoderOf(j_common_ptr c) {
  return *static_cast<TJpegDecoder*>(static_cast<TJpegClient*>(c->client_data));
}

[[noreturn]] void OnError(j_common_ptr c) {
  TJpegDecoder& d = DecoderOf(c);
  // The coefficients of a picture in several scans asked for more than max_memory_to_use.
  if (c->err->msg_code == JERR_NO_BACKING_STORE)
    d.guard.Stop("the picture needs more memory than its size allows");
  char message[JMSG_LENGTH_MAX];
  (*c->err->format_message)(c, message);
  d.guard.Stop(message);
}

void OnMessage(j_common_ptr) {}  // warnings (corrupt data that libjpeg gets past) are not shown

void OnWarning(j_common_ptr c, int level) {
  // A picture in one scan whose data stops early (the file ends, or a marker comes in the middle
  // of the data) ends there, as a file cut short does: libjpeg would make up every row after it,
  // however many the header declares.
  TJpegDecoder& d = DecoderOf(c);
  if (level < 0 && c->err->msg_code == JWRN_HIT_MARKER && d.oneScan) {
    d.guard.cutShort = true;
    d.guard.Stop("the picture's data ends early");
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr c) {
  TJpegDecoder& d = DecoderOf(reinterpret_cast<j_common_ptr>(c));
  // libjpeg takes the whole chunk and asks again once it has used it.
  if (!d.in.Have(1)) {
    d.guard.cutShort = true;
    d.guard.Stop("the file ends early");
  }
  d.source.next_input_byte = d.in.Data();
  d.source.bytes_in_buffer = d.in.Available();
  d.in.Skip(d.in.Available());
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
  d.in.Seek(d.in.Offset() + (n - d.source.bytes_in_buffer));
  d.source.bytes_in_buffer = 0;
}

void OnProgress(j_common_ptr c) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(c);
  // Called for every iMCU row of every scan and every call for rows: often enough to stop a
  // long decode at once.
  TLibraryGuard& guard = DecoderOf(c).guard;
  if (InterruptPending()) {
    guard.interrupted = true;
    guard.Stop("interrupted");
  }
  if (cinfo->input_scan_number > kMaxScans) {
    char message[64];
    std::snprintf(message, sizeof message, "the file has more than %d scans", kMaxScans);
    guard.Stop(message);
  }
}

// What the scans of a file hold: how many there are (counting stops past the limit) and the
// bytes of their entropy-coded data, the only bytes that can describe pixels (comments, APPn
// and other segments cannot).
struct TScanData {
  int scans = 0;
  std::uint64_t bytes = 0;
};

// Walks the file's marker segments and the data after each scan header, as libjpeg does: bytes
// where a marker should be are passed over to the next 0xFF, and a scan's data runs to the next
// marker that is not a stuffed byte or a restart. A picture in many scans is decoded into
// memory scan by scan before its first row comes out: the walk refuses too many scans, or too
// little data, before any of that memory is touched.
TScanData WalkScans(const TPictureFile& file, int limit) {
  TBufferedBytes in(file, 0);
  const auto byte = [&](std::uint64_t i) -> int {
    if (i < in.Offset() || i - in.Offset() >= in.Available()) {
      RaiseIfInterrupted();
      in.Seek(i);
      if (!in.Have(1)) return -1;
    }
    return in.Data()[i - in.Offset()];
  };
  // The first 0xFF at or after `at`, a whole buffer at a time.
  const auto nextFF = [&](std::uint64_t at) -> std::uint64_t {
    for (;;) {
      if (byte(at) < 0) return at;
      const std::uint8_t* from = in.Data() + (at - in.Offset());
      const std::size_t left = in.Available() - static_cast<std::size_t>(at - in.Offset());
      if (const void* ff = std::memchr(from, 0xFF, left))
        return at + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) - from);
      at += left;
    }
  };
  TScanData d;
  std::uint64_t at = 2;  // after SOI
  for (;;) {
    at = nextFF(at);
    int marker = byte(at + 1);
    while (marker == 0xFF) marker = byte(++at + 1);  // fill bytes
    if (marker < 0 || marker == 0xD9) return d;      // the end of the file or of the picture
    at += 2;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const int high = byte(at), low = byte(at + 1);
    if (high < 0 || low < 0) return d;
    at += static_cast<std::uint64_t>(high << 8 | low);
    if (marker != 0xDA) continue;
    if (++d.scans > limit) return d;
    for (const std::uint64_t from = at;;) {
      at = nextFF(at);
      const int next = byte(at + 1);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
        continue;
      }
      d.bytes += at - from;
      if (next < 0) return d;
      break;
    }
  }
}

// Decodes rows up to `row`, leaving it in d.row. libjpeg-turbo 2.1.5 (Debian 12's; fixed later)
// gives rows from before the skip when jpeg_skip_scanlines starts part way through an iMCU row
// with some samplings (4x2, 3x2, 1x3, 2x4...): its upsampler still holds rows of that group. So
// the skip runs only from the start of one iMCU row to the start of another, and the rows on
// either side of it are read.
void ReadRow(TJpegDecoder& d, JDIMENSION row) {
  jpeg_decompress_struct& c = d.cinfo;
  JSAMPROW rows[1] = {d.row.data()};
  const auto group = static_cast<JDIMENSION>(c.max_v_samp_factor * DCTSIZE);  // not scaled
  const JDIMENSION to = row / group * group;
  if (to > c.output_scanline) {
    while (c.output_scanline % group != 0) jpeg_read_scanlines(&c, rows, 1);
    // A skip through a picture in one scan decodes its data without asking whether the run is
    // ending: a few iMCU rows at a time, then.
    while (to > c.output_scanline) {
      if (InterruptPending()) {
        d.guard.interrupted = true;
        d.guard.Stop("interrupted");
      }
      jpeg_skip_scanlines(&c, std::min<JDIMENSION>(to - c.output_scanline, 64 * group));
    }
  }
  while (c.output_scanline <= row) jpeg_read_scanlines(&c, rows, 1);
}

// What a picture in several scans holds in memory while it is decoded: every block of every
// component, as coefficients.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& c) {
  std::uint64_t blocks = 0;
  for (int i = 0; i < c.num_components; ++i)
    blocks += std::uint64_t{c.comp_info[i].width_in_blocks} * c.comp_info[i].height_in_blocks;
  return blocks * sizeof(JBLOCK);
}

// Makes libjpeg's structures with our handlers and source, and reads the file's header.
void ReadHeader(TJpegDecoder& d) {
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
  if (!Guarded(d.guard, [&] {
        jpeg_create_decompress(&c);
        d.created = true;
        d.memory = &d.coefficients;
        c.client_data = static_cast<TJpegClient*>(&d);
        d.coefficients.Install(c);
        c.src = &d.source;
        c.progress = &d.progress;
        jpeg_read_header(&c, TRUE);
      }))
    ThrowLibraryFailure(d.guard, "JPEG", "JPEG: the file ends inside its header");
}

// The colours libjpeg gives: grey, or red, green, blue from YCbCr or RGB; others are refused.
void ChooseColours(jpeg_decompress_struct& c) {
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
}

// Starts decoding at the first row, columns [left, right) or more (right < 0: to the last).
void StartDecode(TJpegDecoder& d, std::int64_t left, std::int64_t right) {
  jpeg_decompress_struct& c = d.cinfo;
  if (!Guarded(d.guard, [&] {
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
      }))
    ThrowLibraryFailure(d.guard, "JPEG", "JPEG: the file ends before the picture's first row");
  d.cropLeft = left;
  d.cropRight = right;
  d.row.resize(static_cast<std::size_t>(c.output_width) * c.output_components);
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
  if (header->oneScan) return;

  // A picture in several scans is decoded whole into coefficients, scan after scan, before its
  // first row comes out: what it costs follows what the header declares, so the header must be
  // backed by image data. Each 8 x 8 block costs at least one bit of it, and each scan is a pass
  // over the blocks. (A file of more scans than are read is refused when it is decoded.)
  // A header too large to hold is refused before the file is walked: a stream is then not
  // copied to find its scans.
  const std::uint64_t blocks = CoefficientBytes(c) / sizeof(JBLOCK);
  const std::string size = Number(c.image_width) + " x " + Number(c.image_height) + " pixels";
  if (blocks * sizeof(JBLOCK) > kMaxCoefficientBytes)
    throw EPictureError("JPEG: progressive pictures of " + size + " are too large to read");
  const TScanData data = WalkScans(*file_, kMaxScans);
  scans_ = data.scans;
  if (scans_ > kMaxScans) return;
  // Blocks of up to 4096 come free; passes over blocks, up to kFreePasses.
  const auto bytesFor = [](std::uint64_t units, std::uint64_t free, std::uint64_t perByte) {
    return units > free ? (units - free + perByte - 1) / perByte : 0;
  };
  CheckDeclaredSize("JPEG", "the file's image data", data.bytes, bytesFor(blocks, 4096, 8),
                    "a progressive picture of " + size);
  CheckDeclaredSize(
      "JPEG", "the file's image data", data.bytes,
      bytesFor(blocks * static_cast<std::uint64_t>(scans_), kFreePasses, kPassesPerBit * 8),
      Number(scans_) + " scans over " + size);
}

std::uint64_t TJpegSamples::DecodesStarted() const {
  const std::lock_guard lock(mutex_);
  return decodes_;
}

std::uint64_t TJpegSamples::PeakBytes() const {
  const std::lock_guard lock(mutex_);
  NotePeak();
  return peakBytes_;
}

void TJpegSamples::NotePeak() const {
  if (decoder_) peakBytes_ = std::max(peakBytes_, decoder_->coefficients.PeakBytes());
}

TJpegSamples::~TJpegSamples() = default;

std::unique_ptr<TJpegDecoder> TJpegSamples::Start(std::int64_t left, std::int64_t right,
                                                  bool decode) const {
  auto owned = std::make_unique<TJpegDecoder>(*file_);
  TJpegDecoder& d = *owned;
  ReadHeader(d);
  jpeg_decompress_struct& c = d.cinfo;
  file_->LimitStream(CompressedPictureBytes(c.image_width, c.image_height, c.num_components),
                     c.image_width, c.image_height);
  ChooseColours(c);
  d.oneScan = !jpeg_has_multiple_scans(&c);
  // The coefficients of a picture in several scans are held by TJpegMemory, not libjpeg: libjpeg
  // needs its working memory only, whatever the file says.
  c.mem->max_memory_to_use = static_cast<long>(kWorkingBytes);
  if (!decode) return owned;
  if (!d.oneScan && scans_ > kMaxScans)
    throw EPictureError("JPEG: the file has more than " + Number(kMaxScans) + " scans");

  StartDecode(d, left, right);
  return owned;
}

void TJpegSamples::ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  const std::lock_guard lock(mutex_);
  TColumns columns = ColumnsOf(spans);
  const bool below = decoder_ && decoder_->cinfo.output_scanline <= spans[0].row;
  if (!below || columns.left < decoder_->cropLeft || columns.right > decoder_->cropRight) {
    // Rows below the last ones read, in columns that the decoder left out: the reads of one
    // profile go down the picture, so the decoder that starts again decodes every column and
    // is not started a third time.
    if (below) columns = {0, format_.width};
    NotePeak();
    decoder_.reset();
    std::unique_ptr<TJpegDecoder> fresh;
    try {
      ++decodes_;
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
    const bool read = Guarded(d.guard, [&] { ReadRow(d, static_cast<JDIMENSION>(s.row)); });
    if (!read) {
      ZeroSpans(spans.subspan(i), channels, out);
      NotePeak();
      DropAndThrow(decoder_, "JPEG", s.row);
    }
    const std::uint8_t* src =
        d.row.data() + static_cast<std::size_t>(s.left - d.cropLeft) * channels;
    const std::size_t n = static_cast<std::size_t>(s.width) * channels;
    std::copy_n(src, n, out);
    out += n;
  }
}

}  // namespace rp
