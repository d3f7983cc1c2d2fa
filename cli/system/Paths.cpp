#include "Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "graphics/Exceptions.h"

namespace rp {

// A link keeps pointing at the file that gets the new content; a link to nothing leads to the
// file it names.
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(p.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size())
      throw Exception("Cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENAMETOOLONG));
    to.resize(static_cast<std::size_t>(n));
    const auto slash = p.find_last_of('/');
    p = to.front() == '/' || slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
  }
  throw Exception("Cannot write " + path + ": " + std::strerror(ELOOP));
}

bool NameTheSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool aExists = stat(a.c_str(), &sa) == 0, bExists = stat(b.c_str(), &sb) == 0;
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists || bExists) return false;
  // Neither exists yet: where each is made is the file its links lead to.
  std::string ta, tb;
  try {
    ta = FollowLinks(a);
    tb = FollowLinks(b);
  } catch (const Exception&) {
    return false;  // a loop of links, which cannot be written at all
  }
  const auto split = [](const std::string& p) {
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? std::pair<std::string, std::string>{".", p}
                                      : std::pair{p.substr(0, slash + 1), p.substr(slash + 1)};
  };
  const auto [dirA, nameA] = split(ta);
  const auto [dirB, nameB] = split(tb);
  if (stat(dirA.c_str(), &sa) == 0 && stat(dirB.c_str(), &sb) == 0)
    return nameA == nameB && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // Folders that do not exist either: neither can be written; compare what is written.
  namespace fs = std::filesystem;
  return fs::path(ta).lexically_normal() == fs::path(tb).lexically_normal();
}

bool IsStandardOutput(const std::string& path) {
  struct stat out, st;
  return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && stat(path.c_str(), &st) == 0 &&
         st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace rp
