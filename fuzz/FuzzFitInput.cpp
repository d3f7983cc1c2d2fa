// Fuzz target: any text as the input of `rowprofile fit`: the line reader, then the fit, whose
// faults are normal outcomes. A number is read as the nearest double or refused, so an input
// that spells no infinity and no NaN gives only finite points.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/input/FitInput.h"
#include "graphics/Exceptions.h"
#include "profile/QuadraticFit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  try {
    const rp::FitPoints points = rp::ReadFitPoints(in);
    if (text.find_first_of("iInN") == std::string::npos)
      for (std::size_t i = 0; i < points.X.size(); ++i)
        if (!std::isfinite(points.X[i]) || !std::isfinite(points.Y[i])) std::abort();
    double a0, a1, a2;
    rp::QuadraticFit(points.X, points.Y, a0, a1, a2);
  } catch (const rp::Exception&) {
  }
  return 0;
}
