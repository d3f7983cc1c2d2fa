#include "PictureStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/Exceptions.h"
#include "pictures/LoadPicture.h"

namespace rp {
namespace {

// A picture decoded whole: a byte a sample for 8-bit pictures, so that a 12000 x 9000 colour
// picture takes 324 MB rather than twice that.
class TMemorySamples final : public TSampleSource {
 public:
  explicit TMemorySamples(const TSampleFormat& f) : format_(f) {
    const auto n = static_cast<std::size_t>(f.width * f.height * f.channels);
    if (f.maxValue > 255)
      wide_.resize(n);
    else
      narrow_.resize(n);
  }
  const TSampleFormat& Format() const override { return format_; }

 protected:
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override {
    for (const TRowSpan& s : spans) {
      const auto at = static_cast<std::size_t>((s.row * format_.width + s.left) * format_.channels);
      const auto n = static_cast<std::size_t>(s.width * format_.channels);
      if (!wide_.empty())
        std::memcpy(out, wide_.data() + at, n * sizeof(std::uint16_t));
      else
        std::copy_n(narrow_.data() + at, n, out);
      out += n;
    }
  }

 public:
  // Takes rows first to first + count - 1 of the picture, as ReadSpans gives them.
  void Put(std::int64_t first, std::int64_t count, const std::uint16_t* samples) {
    const auto at = static_cast<std::size_t>(first * format_.width * format_.channels);
    const auto n = static_cast<std::size_t>(count * format_.width * format_.channels);
    if (!wide_.empty())
      std::copy_n(samples, n, wide_.data() + at);
    else
      std::transform(samples, samples + n, narrow_.data() + at,
                     [](std::uint16_t v) { return static_cast<std::uint8_t>(v); });
  }

 private:
  TSampleFormat format_;
  std::vector<std::uint8_t> narrow_;
  std::vector<std::uint16_t> wide_;
};

std::string MiB(std::uint64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

}  // namespace

std::uint64_t TPictureStore::KeptBytes(const TSampleFormat& f) {
  const auto samples = static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(f.height) *
                       static_cast<std::uint64_t>(f.channels);
  return f.maxValue > 255 ? 2 * samples : samples;
}

TPictureStore::TPictureStore(std::vector<std::string> names, std::uint64_t memory,
                             std::function<void(const std::string&)> note)
    : memory_(memory), note_(std::move(note)) {
  for (std::string& name : names) {
    pictures_.push_back(std::make_unique<TPicture>());
    pictures_.back()->name = std::move(name);
  }
}

TPictureStore::~TPictureStore() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (decoder_.joinable()) decoder_.join();
}

void TPictureStore::DecodeQueued() {
  for (;;) {
    std::size_t n = 0;
    {
      std::unique_lock lock(m_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      n = queue_.front();
      queue_.pop_front();
    }
    Decode(n);
  }
}

bool TPictureStore::MakeRoom(std::uint64_t bytes, std::size_t except) {
  if (bytes > memory_) return false;
  while (used_ + bytes > memory_) {
    TPicture* oldest = nullptr;
    for (std::size_t n = 0; n < pictures_.size(); ++n) {
      TPicture& p = *pictures_[n];
      if (n != except && p.kept && (!oldest || p.lastUse < oldest->lastUse)) oldest = &p;
    }
    if (!oldest) return false;  // the rest is being decoded
    oldest->kept.reset();       // requests that hold it finish with it
    used_ -= oldest->bytes;
    oldest->bytes = 0;
  }
  return true;
}

std::optional<TPictureStore::TFileState> TPictureStore::FileState(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return std::nullopt;
  // A pipe, a device or a socket would hold the request that opens it until something writes
  // to it: only files are read.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    throw Exception("Cannot open file " + name,
                    "it is not a file: rowprofile view reads pictures from files");
  // The change time too: a file written again in place, its size and modification time put
  // back (cp -p, touch -r), is another picture all the same.
  return TFileState{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                    st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::shared_ptr<const TSampleSource> TPictureStore::Source(std::size_t n, bool* fromMemory) {
  TPicture& p = *pictures_.at(n);
  const std::optional<TFileState> now = FileState(p.name);
  if (fromMemory != nullptr) *fromMemory = false;
  {
    std::lock_guard lock(m_);
    p.lastUse = ++clock_;
    if (now != p.seen) {
      // Another file, or this one written again: what was found about the one before, that it
      // is too big to keep or cannot be decoded whole, no longer holds.
      p.seen = now;
      p.notKept.reset();
    }
    if (p.kept && now == p.keptFrom) {
      if (fromMemory != nullptr) *fromMemory = true;
      return p.kept;
    }
    if (p.kept) {  // the file changed since it was kept: it is read again, and kept again
      p.kept.reset();
      used_ -= p.bytes;
      p.bytes = 0;
    }
  }
  // Each request reads the file with a reader of its own: readers serve one thread at a time.
  return OpenPicture(p.name);
}

void TPictureStore::Keep(std::size_t n, const TSampleFormat& format) {
  TPicture& p = *pictures_.at(n);
  std::lock_guard lock(m_);
  if (p.decoding || p.kept || p.notKept || stopping_) return;
  const std::uint64_t bytes = KeptBytes(format);
  if (!MakeRoom(bytes, n)) {
    if (bytes > memory_) {
      p.notKept = "it takes " + MiB(bytes) + " decoded, more than --memory's " + MiB(memory_) +
                  ": each profile reads the file";
      if (note_) note_(p.name + ": " + *p.notKept);
    }
    return;  // room may come later, when other pictures are done decoding
  }
  // One thread decodes, a picture at a time: each would have the processor to itself anyway,
  // and a thread a picture would pile up as the frame slider moves through a series.
  if (!decoder_.joinable()) {
    try {
      decoder_ = std::thread([this] { DecodeQueued(); });
    } catch (const std::system_error&) {
      return;  // no thread to be had: the profiles go on reading the file
    }
  }
  used_ += bytes;
  p.bytes = bytes;
  p.format = format;
  p.decoding = true;
  ++decoding_;
  queue_.push_back(n);
  queued_.notify_one();
}

void TPictureStore::Decode(std::size_t n) {
  TPicture& p = *pictures_[n];
  std::shared_ptr<TMemorySamples> whole;
  std::string failure;
  TSampleFormat charged;
  bool changed = false;
  std::optional<TFileState> keptFrom;
  {
    std::lock_guard lock(m_);
    charged = p.format;
  }
  try {
    keptFrom = FileState(p.name);
    const auto source = OpenPicture(p.name);
    const TSampleFormat& f = source->Format();
    // The budget was charged for the picture the request read; a file changed since then may be
    // another, of any size.
    if (f.width != charged.width || f.height != charged.height || f.channels != charged.channels ||
        f.maxValue != charged.maxValue) {
      changed = true;
      throw Exception("the file changed");
    }
    whole = std::make_shared<TMemorySamples>(f);
    // A few rows a call, about a megabyte of samples.
    const std::int64_t rowSamples = std::max<std::int64_t>(1, f.width * f.channels);
    const std::int64_t step = std::max<std::int64_t>(1, (std::int64_t{1} << 19) / rowSamples);
    std::vector<std::uint16_t> buffer(static_cast<std::size_t>(step * rowSamples));
    std::vector<TRowSpan> spans;
    for (std::int64_t row = 0; row < f.height; row += step) {
      {
        std::lock_guard lock(m_);
        if (stopping_) throw Exception("stopped");
      }
      const std::int64_t count = std::min(step, f.height - row);
      spans.clear();
      for (std::int64_t k = 0; k < count; ++k) spans.push_back({row + k, 0, f.width});
      source->ReadSpans(spans, buffer.data());
      whole->Put(row, count, buffer.data());
    }
  } catch (const std::bad_alloc&) {
    failure = "there was no memory to keep it: each profile reads the file";
  } catch (const std::exception&) {
    // Its profiles are read from the file, which reports what went wrong to each of them.
    failure = changed ? "the file changed while it was read: each profile reads the file"
                      : "it could not be decoded whole: each profile reads the file";
  }
  std::lock_guard lock(m_);
  p.decoding = false;
  if (failure.empty()) {
    p.kept = std::move(whole);
    p.keptFrom = keptFrom;
  } else {
    whole.reset();
    if (!stopping_) p.notKept = failure;
    used_ -= p.bytes;
    p.bytes = 0;
  }
  --decoding_;
  idle_.notify_all();
}

bool TPictureStore::Kept(std::size_t n) const {
  std::lock_guard lock(m_);
  return pictures_.at(n)->kept != nullptr;
}

std::optional<std::string> TPictureStore::NotKept(std::size_t n) const {
  std::lock_guard lock(m_);
  return pictures_.at(n)->notKept;
}

void TPictureStore::WaitIdle() {
  std::unique_lock lock(m_);
  idle_.wait(lock, [this] { return decoding_ == 0; });
}

}  // namespace rp
