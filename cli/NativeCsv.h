// The CSV of a native profile as rowprofile prints it: the heading that names the positions, and
// one line a sample. Shared by the runs and by the page's server, so that both print the same.
#pragma once

#include <span>
#include <string>

#include "profile/NativeProfile.h"

namespace rp {

// What names the position of a native profile's samples in the CSV heading.
const char* PositionHeading(const TNativeWhere& w);

// A native profile's CSV rows, each after `prefix`; numbers as the shortest decimal that reads
// back to the same value.
void AppendNative(std::string& out, const std::string& prefix, const TNativeWhere& w,
                  std::span<const TNativeSample> samples);

}  // namespace rp
