// The row profile through stb_image, which decodes the whole picture first: what a program built
// on a general image library does. Prints what rowprofile prints. Usage: stb_row_reader PICTURE
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb_image.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 3);
  if (pixels == nullptr) {
    std::fprintf(stderr, "stb_image: %s\n", stbi_failure_reason());
    return 1;
  }
  std::string out = "column,intensity\n";
  for (int x = 0; x < 378; ++x) {
    const bool shown = x < width && x < 361 && height > 150;
    const int v = shown ? pixels[(static_cast<std::size_t>(150) * width + x) * 3] : 255;
    out += std::to_string(x) + "," + std::to_string(v) + "\n";
  }
  stbi_image_free(pixels);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
