// The grammar of the options' values: whole numbers written with decimal digits only (no sign,
// no space, no base prefix), ranges A:B, segments X0,Y0,X1,Y1 and channel names. Each reader
// gives the value, or nothing when the text is not one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "profile/NativeProfile.h"

namespace rp {

// A whole number from `low` to `high`.
std::optional<int> ReadWhole(std::string_view s, int low, int high);
// A whole number 0 or more that fits 64 bits.
std::optional<std::int64_t> ReadCount(std::string_view s);
// A range A:B of positions of a native profile, A <= B.
std::optional<std::pair<std::int64_t, std::int64_t>> ReadPositions(std::string_view s);
// A range A:B of the profile's columns, 0 <= A <= B <= the last column.
std::optional<std::pair<int, int>> ReadColumns(std::string_view s);
// A segment X0,Y0,X1,Y1 of pixel positions.
std::optional<std::array<std::int64_t, 4>> ReadSegment(std::string_view s);
// A decimal number, finite, with a leading minus where it is below 0 ("-0.5", "12", "3.", "1e9").
std::optional<double> ReadDecimal(std::string_view s);
// Limits LO:HI of decimal numbers, LO < HI.
std::optional<std::pair<double, double>> ReadLimits(std::string_view s);
// red, green, blue or mean.
std::optional<TSampleChannel> ReadChannel(std::string_view s);
// A finite decimal number above 0, with digits and at most one point, and an exponent if any
// ("2.5", ".5", "1e3"); no sign, no space, no "inf" or "nan".
std::optional<double> ReadPositive(std::string_view s);

}  // namespace rp
