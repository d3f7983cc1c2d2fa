// Fuzz target: any text as the input of `rowprofile fit`: the line reader, then the fit, whose
// faults are normal outcomes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FitInput.h"
#include "graphics/Exceptions.h"
#include "profile/QuadraticFit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const rp::FitPoints points = rp::ReadFitPoints(in);
    double a0, a1, a2;
    rp::QuadraticFit(points.X, points.Y, a0, a1, a2);
  } catch (const rp::Exception&) {
  }
  return 0;
}
