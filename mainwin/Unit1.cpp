/*
 * Binds the form's published names to its image fields and handlers, and forwards the handlers'
 * work to the profile and fitting functions.
 */
#include "Unit1.h"

#include "profile/ProfileCapture.h"
#include "profile/ProfileGraph.h"
#include "profile/QuadraticFit.h"

namespace rp {

TForm1* Form1 = nullptr;

// Built once, on the first call; the setters' static_casts are unchecked, so pass only a TForm1
// and a control of the listed class.
const TPublishedTable& TForm1::PublishedTable() {
  static const TPublishedTable table{
      "TForm1",
      {
          {"Image1", TImage::kClassName,
           [](TForm& f, TControl* c) { static_cast<TForm1&>(f).Image1 = static_cast<TImage*>(c); }},
          {"Image2", TImage::kClassName,
           [](TForm& f, TControl* c) { static_cast<TForm1&>(f).Image2 = static_cast<TImage*>(c); }},
      },
      {
          {"A", static_cast<TNotifyEvent>(&TForm1::A)},
          {"Test", TFitMethod{&TForm1::Test}},
      },
  };
  return table;
}

void TForm1::A(TObject* /*Sender*/) {
  CaptureProfile(Image1->Canvas(), Canvas());
  // Receives no profile as an argument, so it must stay after the capture.
  DrawProfileGraph(Image2->Canvas(), Width(), Height());
}

void TForm1::Test(std::span<const double> X, std::span<const double> Y, double& A0, double& A1,
                  double& A2) {
  QuadraticFit(X, Y, A0, A1, A2);
}

}  // namespace rp
