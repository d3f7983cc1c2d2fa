// Opens a picture file of any format rowprofile reads, recognised by its first bytes: BMP
// through the project's own reader, PNG, TIFF and JPEG through their libraries.
#pragma once

#include <string>

#include "graphics/Bitmap.h"

namespace rp {

// The picture at `path`, ready to be drawn on a surface or read as samples (TBitmap::Samples).
// A file that is none of the other formats is read as BMP, with the BMP reader's rules and
// errors. Throws the readers' exceptions.
TBitmap LoadPicture(const std::string& path);

}  // namespace rp
