// Standard output and standard error, written directly and checked, and the progress line a
// long run shows on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/Exceptions.h"

namespace rp {

// Standard output could not be written.
class EStandardOutputError : public Exception {
 public:
  explicit EStandardOutputError(int error);
};

// Writes all of `text` to standard output. Throws EStandardOutputError when it cannot; ends the
// process as SIGPIPE would when standard output has no reader (see Signals.h).
void WriteStandardOutput(std::string_view text);

// The words that report an error: its message, the system's reason after it where there is one
// ("Cannot open file x.bmp: No such file or directory."), and a failed allocation in words.
std::string ErrorReportOf(const std::exception& e);

// The report of a picture that failed, naming it: "b.png: PNG: IHDR: CRC error.", or the
// report alone where it names the picture already ("Cannot open file b.png: ...").
std::string NamedReport(const std::string& picture, const std::string& report);

// Writes one line to standard error, "rowprofile: " and the line, its control characters
// escaped (\n, \r, \t, \x1b).
void ReportError(std::string_view line);
// Writes text to standard error as it is; every line of it must begin with "rowprofile: ".
void WriteStandardError(std::string_view text);

// "rowprofile: 1200 of 5000 pictures, 850/s, 0:04 left" on standard error, rewritten in place,
// for runs that last more than a moment; nothing when standard error is not a terminal, or is one
// that takes no escape sequences (TERM unset or "dumb"). While the total is not known (a list
// still being read) it shows "rowprofile: 1200 pictures, 850/s". The line is never wider than
// the terminal less one column, read again at each redraw, and the cursor waits at its start.
class TProgress {
 public:
  explicit TProgress(std::optional<std::size_t> total);
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // `done` pictures are done.
  void Update(std::size_t done);
  // The total has become known.
  void SetTotal(std::size_t total) { total_ = total; }
  // Takes the line off the terminal, before something else is written there.
  void Hide();

 private:
  using TClock = std::chrono::steady_clock;
  // The widest line the terminal shows without wrapping it.
  static std::size_t Room();
  std::optional<std::size_t> total_;
  bool enabled_;
  TClock::time_point start_, shown_;
  std::size_t width_ = 0;  // of the line on the terminal, 0 when none is shown
};

}  // namespace rp
