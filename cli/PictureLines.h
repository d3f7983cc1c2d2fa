// One picture's lines of a series while they wait for their turn to be printed: in memory up to a
// megabyte, and past that in an unnamed temporary file, so that a profile of billions of lines
// (a header that declares billions of rows) costs disk that it fills as it goes, not memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rp {

class TPictureLines {
 public:
  static constexpr std::size_t kHeld = 1 << 20;
  // The most a picture's lines may take: a header that declares billions of rows would otherwise
  // fill the disk. A profile that long is for a run of its own, which prints as it samples.
  static constexpr std::uint64_t kMost = std::uint64_t{1} << 30;

  explicit TPictureLines(std::uint64_t most = kMost) : most_(most) {}
  TPictureLines(TPictureLines&& other) noexcept;
  TPictureLines& operator=(TPictureLines&& other) noexcept;
  TPictureLines(const TPictureLines&) = delete;
  TPictureLines& operator=(const TPictureLines&) = delete;
  ~TPictureLines();

  // Adds whole lines. Throws Exception when the temporary file cannot take them, or when they
  // would pass the most they may take.
  void Append(std::string_view lines);
  // Gives the lines in order, in pieces that each end at a line's end. Throws Exception when the
  // temporary file cannot be read back.
  void ForEachPiece(const std::function<void(std::string_view)>& put) const;

 private:
  void Spill();
  std::string held_;           // the lines after those in the file
  int file_ = -1;              // the lines that went to disk, when any did
  std::uint64_t spilled_ = 0;  // how many bytes of them
  std::uint64_t most_;
};

}  // namespace rp
