// A picture that fails in a run of one picture is reported as a series reports it: with its
// name ("rowprofile: b.png: PNG: IHDR: CRC error."), so that the words do not depend on how many
// pictures a run was given.
#pragma once

#include <string>
#include <utility>

#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"
#include "graphics/Exceptions.h"

namespace rp {

// The report of a picture that failed, its name in it.
class EPictureFault : public Exception {
  using Exception::Exception;
};

// Runs `step`, which reads `picture`, and gives what it gives. What makes it fail becomes an
// EPictureFault that names the picture; a signal and a fault of standard output, which are not
// the picture's, go on as they are.
template <typename Step>
decltype(auto) ReadingPicture(const std::string& picture, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const ESignalled&) {
    throw;
  } catch (const EStandardOutputError&) {
    throw;
  } catch (const std::exception& e) {
    throw EPictureFault(NamedReport(picture, ErrorReportOf(e)));
  }
}

}  // namespace rp
