#include "PictureLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "graphics/Exceptions.h"
#include "graphics/Interrupt.h"

namespace rp {
namespace {

constexpr auto kWake = std::chrono::milliseconds(50);
constexpr std::size_t kReadBack = 1 << 18;  // the piece a temporary file is read back in

// An unnamed file in $TMPDIR (or /tmp), gone with the process however it ends; -1 when the
// folder gives none.
int UnnamedFile() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/rowprofile-lines-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd;
}

bool WriteAt(int fd, std::string_view bytes, std::uint64_t at) {
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                               static_cast<off_t>(at + written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The `size` bytes of lines in `fd`, in pieces of whole lines.
void ReadBack(int fd, std::uint64_t size, const std::function<void(std::string_view)>& put) {
  std::string piece;
  std::uint64_t at = 0;
  while (at < size) {
    const std::size_t carried = piece.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBack, size - at));
    piece.resize(carried + want);
    const ssize_t n = ::pread(fd, piece.data() + carried, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) {
      piece.resize(carried);
      continue;
    }
    if (n <= 0)
      throw Exception("Cannot read back a picture's lines", std::strerror(n == 0 ? EIO : errno));
    piece.resize(carried + static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
    // Whole lines go out; the start of a line cut by the read waits for the rest of it.
    const std::size_t end = piece.rfind('\n') + 1;  // 0 when no line has ended yet
    if (end > 0) put(std::string_view(piece).substr(0, end));
    piece.erase(0, end);
  }
  if (!piece.empty()) put(piece);  // cannot happen: the file holds whole lines
}

}  // namespace

void TLinesBudget::Stop() {
  {
    std::lock_guard lock(m_);
    stopped_ = true;
  }
  room_.notify_all();
  lines_.notify_all();
}

TLinesBudget::TUse TLinesBudget::Peak() const {
  std::lock_guard lock(m_);
  return peak_;
}

TLinesBudget::TUse TLinesBudget::Used() const {
  std::lock_guard lock(m_);
  return used_;
}

TLinesBudget::TUse TLinesBudget::Limits() const {
  std::lock_guard lock(m_);
  return limits_;
}

std::size_t TLinesBudget::Share() const {
  return std::max<std::size_t>(finishedOne_ ? 1 << 16 : 1 << 20, 3 * largestPiece_);
}

void TLinesBudget::Use(std::size_t memory, std::uint64_t disk, std::size_t files) {
  used_.memory += memory;
  used_.disk += disk;
  used_.files += files;
  peak_.memory = std::max(peak_.memory, used_.memory);
  peak_.disk = std::max(peak_.disk, used_.disk);
  peak_.files = std::max(peak_.files, used_.files);
}

void TLinesBudget::Release(std::size_t memory, std::uint64_t disk, std::size_t files) {
  used_.memory -= memory;
  used_.disk -= disk;
  used_.files -= files;
}

TPictureLines::~TPictureLines() {
  if (budget_ == nullptr) {
    if (file_ >= 0) ::close(file_);
    return;
  }
  {
    std::lock_guard lock(budget_->m_);
    budget_->Release(counted_, 0, 0);
    counted_ = 0;
    Close();
    if (running_) --budget_->running_;
    budget_->reserved_ -= reserved_;
    reserved_ = 0;
  }
  budget_->room_.notify_all();
}

void TPictureLines::Begin() {
  if (budget_ == nullptr) return;
  TLinesBudget& b = *budget_;
  std::unique_lock lock(b.m_);
  while (!turn_ && b.used_.memory + b.reserved_ + (b.running_ + 1) * b.Share() > b.limits_.memory) {
    if (b.stopped_) throw Exception("The run has stopped");
    Wait(lock);
  }
  ++b.running_;
  running_ = true;
}

void TPictureLines::Reserve(std::size_t bytes) {
  if (budget_ == nullptr || bytes == 0) return;
  TLinesBudget& b = *budget_;
  std::unique_lock lock(b.m_);
  bytes = std::min(bytes, b.limits_.memory);
  // While others hold reservations and the lines that wait leave no room: one picture of any
  // size may always go, so that the run goes on.
  while (!turn_ && b.reserved_ > 0 && b.used_.memory + b.reserved_ + bytes > b.limits_.memory) {
    if (b.stopped_) throw Exception("The run has stopped");
    Wait(lock);
  }
  b.reserved_ += bytes;
  reserved_ += bytes;
}

void TPictureLines::Wait(std::unique_lock<std::mutex>& lock) {
  budget_->room_.wait_for(lock, kWake);
  if (InterruptPending()) {
    lock.unlock();
    RaiseIfInterrupted();
    lock.lock();
  }
}

void TPictureLines::Append(std::string_view lines) {
  RaiseIfInterrupted();  // a long profile stops at its next piece once the run is ending
  if (budget_ == nullptr) return AppendOwn(lines);
  TLinesBudget& b = *budget_;
  std::unique_lock lock(b.m_);
  b.largestPiece_ = std::max(b.largestPiece_, lines.size());
  for (;;) {
    if (b.stopped_) throw Exception("The run has stopped");
    if (turn_ && !streaming_) {
      // Its turn has come: it holds its lines whatever the budget, so that it never waits, and
      // they are printed once it is done. Only when the folder gives no room for them are they
      // printed as they come.
      if (heldBytes_ + lines.size() <= kHeld) return Hold(lines, false);
      if (Spill(lines, true)) return;
      streaming_ = true;
      b.lines_.notify_all();
      continue;
    }
    if (turn_) {
      // The printer takes what is held as it comes; the worker keeps ahead of it by a little.
      if (held_.empty() || heldBytes_ + lines.size() <= kStreamed) {
        held_.emplace_back(lines);
        heldBytes_ += lines.size();
        lock.unlock();
        b.lines_.notify_all();
        return;
      }
    } else {
      const bool inMemory = b.used_.memory + lines.size() <= b.limits_.memory;
      // Memory for pictures of few lines, disk for those of many, and memory again while it
      // has room and the disk has none.
      if (inMemory && heldBytes_ + lines.size() <= kHeld) return Hold(lines, true);
      if (Spill(lines, false)) return;
      if (inMemory) return Hold(lines, true);
    }
    // No room: wait until the printer makes some, or this picture's turn comes.
    Wait(lock);
  }
}

void TPictureLines::Hold(std::string_view lines, bool counted) {
  held_.emplace_back(lines);
  heldBytes_ += lines.size();
  if (!counted) return;
  counted_ += lines.size();
  budget_->Use(lines.size(), 0, 0);
}

bool TPictureLines::Spill(std::string_view more, bool anyway) {
  TLinesBudget& b = *budget_;
  const std::uint64_t size = heldBytes_ + more.size();
  if (!anyway && b.used_.disk + size > b.limits_.disk) return false;
  if (file_ < 0) {
    if (!anyway && b.used_.files >= b.limits_.files) return false;
    file_ = UnnamedFile();
    if (file_ < 0) {
      // The folder gives no more files (too many open, missing, not writable): those open are
      // all there will be.
      b.limits_.files = b.used_.files;
      return false;
    }
    if (!anyway) {
      b.Use(0, 0, 1);
      countedFile_ = true;
    }
  }
  bool written = true;
  std::uint64_t at = spilled_;
  for (const std::string& piece : held_) {
    written = written && WriteAt(file_, piece, at);
    at += piece.size();
  }
  if (!written || !WriteAt(file_, more, at)) {
    // The folder is full, or a file-size limit reached: what the files hold now is the most.
    (void)!::ftruncate(file_, static_cast<off_t>(spilled_));
    b.limits_.disk = b.used_.disk;
    if (spilled_ == 0) Close();
    return false;
  }
  spilled_ += size;
  if (!anyway) {
    b.Use(0, size, 0);
    countedDisk_ += size;
  }
  b.Release(counted_, 0, 0);
  counted_ = 0;
  held_.clear();
  heldBytes_ = 0;
  return true;
}

void TPictureLines::Close() {
  if (file_ < 0) return;
  ::close(file_);
  budget_->Release(0, countedDisk_, countedFile_ ? 1 : 0);
  file_ = -1;
  spilled_ = 0;
  countedDisk_ = 0;
  countedFile_ = false;
}

void TPictureLines::AppendOwn(std::string_view lines) {
  if (streaming_) return put_(lines);
  if (heldBytes_ + lines.size() <= kHeld) {
    held_.emplace_back(lines);
    heldBytes_ += lines.size();
    return;
  }
  if (file_ < 0) file_ = UnnamedFile();
  bool written = file_ >= 0;
  std::uint64_t at = spilled_;
  for (const std::string& piece : held_) {
    written = written && WriteAt(file_, piece, at);
    at += piece.size();
  }
  if (written && WriteAt(file_, lines, at)) {
    spilled_ = at + lines.size();
    held_.clear();
    heldBytes_ = 0;
    return;
  }
  // The folder has no room for them: what is held goes out now, and the rest as it comes.
  if (file_ >= 0) (void)!::ftruncate(file_, static_cast<off_t>(spilled_));
  streaming_ = true;
  PutOwn(put_);
  put_(lines);
}

void TPictureLines::PutOwn(const std::function<void(std::string_view)>& put) {
  if (file_ >= 0) {
    ReadBack(file_, spilled_, put);
    ::close(file_);
    file_ = -1;
    spilled_ = 0;
  }
  for (const std::string& piece : held_) put(piece);
  held_.clear();
  heldBytes_ = 0;
}

void TPictureLines::Drop() {
  if (budget_ != nullptr) budget_->Release(counted_, 0, 0);
  counted_ = 0;
  held_.clear();
  held_.shrink_to_fit();
  heldBytes_ = 0;
  if (budget_ != nullptr) {
    Close();
  } else if (file_ >= 0) {
    ::close(file_);
    file_ = -1;
    spilled_ = 0;
  }
}

void TPictureLines::Finish(bool failed) {
  // A picture that failed gives back what it held at once; only lines already printed as they
  // came stay with it.
  if (budget_ == nullptr) {
    finished_ = true;
    failed_ = failed;
    if (failed && !streaming_) Drop();
    return;
  }
  TLinesBudget& b = *budget_;  // the printer may end this object as soon as the lock is let go
  {
    std::lock_guard lock(b.m_);
    finished_ = true;
    failed_ = failed;
    if (failed && !streaming_) Drop();
    b.finishedOne_ = true;
    if (running_) --b.running_;
    running_ = false;
    b.reserved_ -= reserved_;
    reserved_ = 0;
  }
  b.lines_.notify_all();
  b.room_.notify_all();
}

void TPictureLines::Turn(const std::function<void(std::string_view)>& put,
                         const std::function<void()>& idle) {
  if (budget_ == nullptr) {
    if (!streaming_) PutOwn(put);
    return;
  }
  TLinesBudget& b = *budget_;
  std::unique_lock lock(b.m_);
  turn_ = true;  // from here on its worker waits for no room
  b.room_.notify_all();
  // Its lines go out once it is done, all or none, unless it had to print them as they came.
  while (!finished_ && !streaming_) {
    if (b.lines_.wait_for(lock, kWake) == std::cv_status::timeout) {
      lock.unlock();
      idle();
      lock.lock();
    }
  }
  if (file_ >= 0) {
    const int fd = file_;
    const std::uint64_t size = spilled_;
    lock.unlock();
    ReadBack(fd, size, put);
    lock.lock();
    Close();
    b.room_.notify_all();
  }
  for (;;) {
    if (!held_.empty()) {
      std::vector<std::string> pieces;
      pieces.swap(held_);
      heldBytes_ = 0;
      b.Release(counted_, 0, 0);
      counted_ = 0;
      lock.unlock();
      b.room_.notify_all();
      for (const std::string& piece : pieces) put(piece);
      lock.lock();
      continue;
    }
    if (finished_) return;
    if (b.lines_.wait_for(lock, kWake) == std::cv_status::timeout) {
      lock.unlock();
      idle();
      lock.lock();
    }
  }
}

}  // namespace rp
