// The CSV rowprofile prints: its fields, the rows of a profile and of a native profile, and the
// coefficients of a fit. Numbers are the shortest decimal text that reads back the same.
#pragma once

#include <span>
#include <string>

#include "profile/NativeProfile.h"
#include "profile/ProfileFit.h"
#include "profile/RowCapture.h"

namespace rp {

// A CSV field: as it is, or in double quotes (quotes doubled) when it holds a comma, a quote or
// a line break.
std::string CsvField(const std::string& s);

// The profile's rows, each after `prefix`: "column,intensity".
void AppendProfile(std::string& out, const std::string& prefix, const TRowProfile& p);

// A0, A1 and A2, with `separator` between them.
std::string Coefficients(const TParabola& f, const char* separator);

// What names the position of a native profile's samples in the CSV heading.
const char* PositionHeading(const TNativeWhere& w);

// A native profile's rows, each after `prefix`.
void AppendNative(std::string& out, const std::string& prefix, const TNativeWhere& w,
                  std::span<const TNativeSample> samples);

}  // namespace rp
