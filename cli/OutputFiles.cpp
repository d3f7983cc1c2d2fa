#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw Exception("Cannot write " + path + ": " + std::strerror(error));
}

// A new, empty, private file beside `path`, named after it; returns its name and descriptor.
// The name is cut so that it fits where the file's own name fits.
int MakeTemporary(const std::string& path, std::string& name) {
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const long longest = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  const std::size_t room = longest > static_cast<long>(kAdded)
                               ? static_cast<std::size_t>(longest) - kAdded
                               : 255 - kAdded;
  if (base.size() > room) base.resize(room);
  name = dir + "." + base + ".XXXXXX";
  return mkstemp(name.data());
}

// The file a path leads to: symbolic links are followed, so that a link keeps pointing at the
// file that gets the new content. A link to nothing leads to the file it names.
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(p.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) Fail(path, n < 0 ? errno : ENAMETOOLONG);
    to.resize(static_cast<std::size_t>(n));
    const auto slash = p.find_last_of('/');
    p = to.front() == '/' || slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
  }
  Fail(path, ELOOP);
}

// Only a regular file is replaced: a device, a pipe or a socket must never be, whatever its
// name (renaming over /dev/null would put a plain file in its place).
void CheckReplaceable(const std::string& target, const std::string& path, struct stat& st,
                      bool& exists) {
  exists = lstat(target.c_str(), &st) == 0;
  if (!exists) return;
  if (S_ISDIR(st.st_mode)) Fail(path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw Exception("Cannot write " + path + ": not a regular file");
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TOutputFiles::~TOutputFiles() {
  if (committed_ && !kept_) Undo();
  for (const File& f : files_)
    if (!f.placed) std::remove(f.temp.c_str());
}

void TOutputFiles::Add(const std::string& path, std::string_view bytes) {
  ThrowIfSignalled();
  File f{path, FollowLinks(path), {}, {}, false};
  struct stat st;
  bool exists;
  CheckReplaceable(f.target, path, st, exists);
  const int fd = MakeTemporary(f.target, f.temp);
  if (fd < 0) Fail(path, errno);
  files_.push_back(f);  // from here on the destructor removes the temporary file
  struct stat made;
  if (fstat(fd, &made) == 0) {
    files_.back().device = made.st_dev;
    files_.back().inode = made.st_ino;
  }
  // mkstemp makes the file private; give it the permissions of the file it replaces, or those
  // a newly created file would get.
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = exists ? st.st_mode & 07777 : 0666 & ~mask;
  // The owner and group of the file it replaces, as far as the system lets this process give
  // them (root can give any; an owner, a group it belongs to); before the mode, which a change
  // of owner may clear bits of.
  if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) (void)!fchown(fd, -1, st.st_gid);
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) Fail(path, error);
  ThrowIfSignalled();  // writing and flushing may take a while
}

void TOutputFiles::Place(File& f) {
  struct stat st;
  bool exists;
  CheckReplaceable(f.target, f.path, st, exists);  // again: it may have changed since Add
  // A file this run has just put there: two of its paths lead to one file (through a link, a
  // bind mount, a file system that ignores case), and the first would be lost.
  for (const File& g : files_)
    if (exists && g.placed && g.device == st.st_dev && g.inode == st.st_ino)
      throw Exception("Cannot write " + f.path + ": " + g.path + " is the same file");
  if (!exists) {
    if (std::rename(f.temp.c_str(), f.target.c_str()) != 0) Fail(f.path, errno);
    f.placed = true;
    return;
  }
  // The target exists: swap it with the new file in one step, so that it is never missing and
  // the old file survives under the temporary name until the run is kept.
  if (renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(), RENAME_EXCHANGE) == 0) {
    f.saved = f.temp;
    f.placed = true;
    return;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Fail(f.path, errno);
  // A file system that cannot swap: move the old file aside, then the new one in.
  std::string saved;
  const int fd = MakeTemporary(f.target, saved);
  if (fd < 0) Fail(f.path, errno);
  ::close(fd);
  if (std::rename(f.target.c_str(), saved.c_str()) != 0) {
    const int error = errno;
    std::remove(saved.c_str());
    Fail(f.path, error);
  }
  if (std::rename(f.temp.c_str(), f.target.c_str()) != 0) {
    const int error = errno;
    std::rename(saved.c_str(), f.target.c_str());
    Fail(f.path, error);
  }
  f.saved = saved;
  f.placed = true;
}

void TOutputFiles::Commit() {
  committed_ = true;
  try {
    for (File& f : files_) {
      ThrowIfSignalled();
      Place(f);
    }
  } catch (...) {
    Undo();
    throw;
  }
}

void TOutputFiles::Keep() {
  kept_ = true;
  std::string left;
  int error = 0;
  for (const File& f : files_) {
    if (f.saved.empty() || std::remove(f.saved.c_str()) == 0) continue;
    if (error == 0) error = errno;
    left += (left.empty() ? "" : ", ") + f.saved;
  }
  if (error != 0) throw Exception("Cannot remove the replaced file " + left, std::strerror(error));
}

void TOutputFiles::Undo() noexcept {
  for (auto f = files_.rbegin(); f != files_.rend(); ++f) {
    if (!f->placed) continue;
    if (f->saved.empty())
      std::remove(f->target.c_str());
    else
      std::rename(f->saved.c_str(), f->target.c_str());
    f->placed = false;
    f->temp.clear();  // nothing of the run is left under a temporary name
  }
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

}  // namespace rp
