// The main form: the picture on the left (Image1), the profile graph on the right (Image2), the
// analysis run once when the form first becomes active (A), and the parabola fit (Test).
#pragma once

#include <span>

#include "forms/Form.h"

namespace rp {

class TForm1 : public TForm {
 public:
  TImage* Image1 = nullptr;
  TImage* Image2 = nullptr;

  // OnActivate: captures the profile of the picture and, if that completed, draws its graph.
  void A(TObject* Sender);
  // Least-squares parabola through (X[i], Y[i]); see QuadraticFit.
  void Test(std::span<const double> X, std::span<const double> Y, double& A0, double& A1,
            double& A2);

  static const TPublishedTable& PublishedTable();
  const TPublishedTable& Published() const override { return PublishedTable(); }
};

// The type under which Test is published.
using TFitMethod = void (TForm1::*)(std::span<const double>, std::span<const double>, double&,
                                    double&, double&);

extern TForm1* Form1;

}  // namespace rp
