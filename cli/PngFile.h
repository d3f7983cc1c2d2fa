// Writes a canvas as an 8-bit RGB PNG file, all or nothing: the image goes to a temporary file
// beside the target, which takes the target's name only once complete.
#pragma once

#include <string>

#include "graphics/MemoryCanvas.h"

namespace rp {

// A PNG written in full to a temporary file, waiting to be put in place or thrown away.
class TPendingPng {
 public:
  TPendingPng(const TMemoryCanvas& canvas, std::string path);  // throws Exception on failure
  TPendingPng(const TPendingPng&) = delete;
  TPendingPng& operator=(const TPendingPng&) = delete;
  ~TPendingPng();  // removes the temporary file unless committed

  void Commit();  // renames the temporary file to the target path

 private:
  std::string path_;
  std::string temp_;
  bool committed_ = false;
};

}  // namespace rp
