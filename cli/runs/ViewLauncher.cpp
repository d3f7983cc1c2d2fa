/*
 * Replaces the process with the viewer program, sought first beside the running executable, then
 * in the libexec folder next to its directory; it returns to no caller, since failure throws.
 */
#include "ViewLauncher.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "graphics/Exceptions.h"

namespace rp {

void ExecView(const std::vector<std::string>& args) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw Exception("Cannot start rowprofile view", error.message());
  const auto dir = self.parent_path();
  const std::filesystem::path places[] = {
      dir / "rowprofile-view", dir / ".." / "libexec" / "rowprofile" / "rowprofile-view"};
  std::vector<char*> argv;
  std::string name = "rowprofile-view";
  argv.push_back(name.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int why = ENOENT;
  for (const auto& program : places) {
    ::execv(program.c_str(), argv.data());
    // A missing file never hides a more telling error: EACCES at the first place and ENOENT at the
    // second reports EACCES.
    if (errno != ENOENT) why = errno;
  }
  throw Exception("Cannot start rowprofile view: " + places[1].lexically_normal().string(),
                  std::strerror(why));
}

}  // namespace rp
