// A form class's published table: its fields (controls bound by name when a description is
// applied) and its methods (handlers and operations found by name).
#pragma once

#include <any>
#include <functional>
#include <string>
#include <vector>

namespace rp {

class TControl;
class TForm;
class TObject;

// An event handler: a method of the form taking the object that raised the event.
using TNotifyEvent = void (TForm::*)(TObject* Sender);

struct TPublishedField {
  std::string name;
  std::string className;
  std::function<void(TForm&, TControl*)> bind;
};

struct TPublishedMethod {
  std::string name;
  std::any address;  // a pointer to member of the form class, of the method's own type
};

struct TPublishedTable {
  std::string className;
  std::vector<TPublishedField> fields;
  std::vector<TPublishedMethod> methods;

  const TPublishedField* FindField(const std::string& name) const {
    for (const auto& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
  // The method of that name if it has the type M, else null.
  template <typename M>
  const M* FindMethod(const std::string& name) const {
    for (const auto& m : methods)
      if (m.name == name) return std::any_cast<M>(&m.address);
    return nullptr;
  }
};

}  // namespace rp
