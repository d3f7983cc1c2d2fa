#include "LoadPicture.h"

namespace rp {

TBitmap LoadPicture(const std::string& path) {
  TBitmap picture;
  picture.LoadFromFile(path);
  return picture;
}

}  // namespace rp
