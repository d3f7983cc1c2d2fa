// Opens a picture file of any format rowprofile reads, recognised by its first bytes: BMP
// through the project's own reader, PNG, TIFF and JPEG through their libraries.
#pragma once

#include <memory>
#include <string>

#include "graphics/Bitmap.h"
#include "graphics/SampleSource.h"

namespace rp {

// The picture at `path`, ready to be drawn on a surface or read as samples (TBitmap::Samples).
// A file that is none of the other formats is read as BMP, with the BMP reader's rules and
// errors. Throws the readers' exceptions.
TBitmap LoadPicture(const std::string& path);

// The reader of the picture at `path`, for a caller that reads its samples and draws nothing:
// the same formats, rules and errors as LoadPicture, without a bitmap around it.
std::shared_ptr<const TSampleSource> OpenPicture(const std::string& path);

}  // namespace rp
