#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli/system/Signals.h"
#include "graphics/Exceptions.h"

namespace rp {
namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// How long a run goes before it shows its progress, and how often the line changes.
constexpr auto kMoment = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);

// "850", "12", "0.4": whole numbers from 10 up.
std::string RateText(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, perSecond >= 10 ? "%.0f" : "%.1f", perSecond);
  return text;
}

// "0:04", "12:30", "2:05:00", whole seconds rounded up.
std::string DurationText(double seconds) {
  const auto s = static_cast<long long>(std::min(std::ceil(seconds), 1e9));
  char text[48];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

EStandardOutputError::EStandardOutputError(int error)
    : Exception("Cannot write the standard output", std::strerror(error)) {}

std::string NamedReport(const std::string& picture, const std::string& report) {
  if (picture.empty() || report.rfind("Cannot open file " + picture + ":", 0) == 0) return report;
  return picture + ": " + report;
}

void WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    ThrowIfSignalled();  // also after a write that a signal cut short, which then waits again
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) BrokenPipe();
    if (n <= 0) throw EStandardOutputError(n == 0 ? EIO : errno);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string ErrorReportOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "Out of memory.";
  const auto* ours = dynamic_cast<const Exception*>(&e);
  if (ours == nullptr || ours->Reason().empty()) return ErrorReportText(MessageOf(e));
  std::string message = ours->Message();
  // A name left empty leaves the message ending in a space: "Cannot open file: the name...".
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return ErrorReportText(message + ": " + ours->Reason());
}

void ReportError(std::string_view line) {
  std::string text = "rowprofile: ";
  // A control character, which a file name may hold, is written as an escape: a line break
  // would start a line without the program's name, an escape sequence would drive the terminal.
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      text += c;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[u >> 4];
      text += kHex[u & 0xF];
    }
  }
  text += '\n';
  WriteAll(STDERR_FILENO, text);  // nowhere left to report a failure
}

void WriteStandardError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

// A terminal that takes the cursor and erase sequences (a "dumb" one, such as an editor's shell
// buffer, would show them as they are).
bool DrawsProgress() {
  if (isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

TProgress::TProgress(std::optional<std::size_t> total)
    : total_(total), enabled_(DrawsProgress()), start_(TClock::now()) {}

TProgress::~TProgress() {
  Hide();
}

void TProgress::Update(std::size_t done) {
  if (!enabled_) return;
  const auto now = TClock::now();
  const bool last = total_ && done >= *total_;
  if (now - start_ < kMoment || (width_ > 0 && now - shown_ < kRedraw && !last)) return;
  // The width is read again each time: the terminal may have been narrowed since.
  const std::size_t room = Room();
  const std::string count =
      std::to_string(done) + (total_ ? " of " + std::to_string(*total_) : std::string());
  std::string line = "rowprofile: " + count + " pictures";
  const double rate =
      static_cast<double>(done) / std::chrono::duration<double>(now - start_).count();
  line += ", " + RateText(rate) + "/s";
  if (total_ && done > 0 && !last)
    line += ", " + DurationText(static_cast<double>(*total_ - done) / rate) + " left";
  if (line.size() > room) line = "rowprofile: " + count + " pictures";
  if (line.size() > room) line = "rowprofile: " + count;
  if (line.size() > room) line = count;
  if (line.size() > room) line.resize(room);
  const std::size_t width = line.size();
  // The cursor is left at the line's start, not its end, and everything from the end of the
  // line down is erased: a terminal that is narrowed while the line shows may wrap it onto the
  // rows below (tmux, VTE and others rewrap what they show), where the erasing reaches it; and a
  // ^C that the terminal echoes lands on the line, not after a line as wide as the terminal,
  // where it would wrap and leave the line's start behind on the row above.
  SetShownLine(width);  // before it is shown: a signal may come as soon as it is
  WriteAll(STDERR_FILENO, "\r" + line + "\x1b[J\r");
  width_ = width;
  shown_ = now;
}

std::size_t TProgress::Room() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 79;
  return size.ws_col - 1u;
}

void TProgress::Hide() {
  if (width_ == 0) return;
  WriteAll(STDERR_FILENO, "\r\x1b[J");  // the line, and whatever a narrower terminal wrapped
  width_ = 0;
  SetShownLine(0);
}

}  // namespace rp
