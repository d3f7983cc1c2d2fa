// The CSV of a profile's stripes: one line a feature, in order of position.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "profile/Stripes.h"

namespace rp {

// The heading: "kind,index,position,intensity,prominence,width", after "file," for a series.
std::string StripesCsvHeading(bool series);

// Appends a line for each feature, each after `prefix` (a series' "file," field, or nothing):
// its kind (max, min, rise, fall), index, then position, intensity, prominence and width as the
// shortest decimals that read back to the same values.
void AppendStripesCsv(std::string& out, std::string_view prefix, std::span<const TStripe> features);

}  // namespace rp
