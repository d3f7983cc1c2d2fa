// The JSON API of the view's page: the pictures, a profile of one of them with the CSV and the
// command line that make it in batch, the same profile's SVG plot, and a picture's samples to
// show. Every profile comes from profile/'s native sampling and is printed by the command line's
// own CSV and plot code, so that the page and a batch run agree to the byte.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PictureStore.h"
#include "graphics/Exceptions.h"

namespace rp {

// A request the API refuses: its HTTP status and a one-line reason.
class EBadRequest : public Exception {
 public:
  EBadRequest(int status, const std::string& reason) : Exception(reason), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// A request's query parameters, each name with every value it was given.
using TQuery = std::multimap<std::string, std::string>;

struct TApiAnswer {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What names every picture in a batch run: the pictures named on the command line, and the list
// they were read from, if any.
struct TSeriesNames {
  std::vector<std::string> pictures;
  std::optional<std::string> filesFrom;
  bool nullSeparated = false;  // the list's names end with NUL bytes (--null)
};

class TViewApi {
 public:
  // `store` holds the pictures; `series` names them all in a batch run.
  TViewApi(TPictureStore& store, TSeriesNames series);

  // GET /api/pictures: each picture's number, name and size, or why it cannot be read.
  TApiAnswer Pictures();
  // GET /api/profile?picture=N&row=Y | column=X | line=X0,Y0,X1,Y1 [&width=N][&channel=C]
  // [&stripes=1[&prominence=P]]: the samples, the CSV rowprofile --native prints, and that
  // command line for the picture and for the series; with stripes=1 also the stripes, the CSV
  // that --stripes prints and its command line.
  TApiAnswer Profile(const TQuery& q);
  // GET /api/plot, the same parameters: the SVG that --plot writes (with --stripes' marks).
  TApiAnswer Plot(const TQuery& q);
  // GET /api/pixels?picture=N&step=S: every S-th sample of every S-th row, as little-endian
  // 16-bit values for 16-bit pictures and bytes for the others; the size in X-Width, X-Height,
  // X-Channels and X-Max-Value headers.
  TApiAnswer Pixels(const TQuery& q);

  // Runs one of the above, turning what it throws into a 4xx answer with a one-line reason.
  template <class F>
  static TApiAnswer Answer(F&& f);

 private:
  TPictureStore& store_;
  TSeriesNames series_;
};

// The reason for a failed request: one line, as the command line would report it.
TApiAnswer Refusal(int status, const std::string& reason);
TApiAnswer AnswerOfCurrentException();

template <class F>
TApiAnswer TViewApi::Answer(F&& f) {
  try {
    return f();
  } catch (...) {
    return AnswerOfCurrentException();
  }
}

// A word for the shell: as it is when it needs no quoting, else in single quotes.
std::string ShellWord(const std::string& s);

}  // namespace rp
