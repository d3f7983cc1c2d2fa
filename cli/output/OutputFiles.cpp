#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli/system/Paths.h"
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

// Only a regular file is replaced: a device, a pipe or a socket must never be, whatever its
// name (renaming over /dev/null would put a plain file in its place).
void CheckReplaceable(const std::string& target, const std::string& path, struct stat& st,
                      bool& exists) {
  exists = lstat(target.c_str(), &st) == 0;
  if (!exists) return;
  if (S_ISDIR(st.st_mode)) Fail(path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw Exception("Cannot write " + path + ": not a regular file");
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The kind of a file that begins with '<' or a byte order mark: an SVG document, another XML
// document, or Text when it is not markup. The prolog is walked to the first element: an SVG
// editor writes comments and a document type (with entities of its own) before it. When the
// head ends before an element does, a declaration or a document type gives the benefit of the
// doubt to SVG.
TContentKind MarkupKindOf(std::string_view s) {
  std::size_t i = s.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  bool declared = false;  // an XML declaration or a document type went before
  const auto endOfHead = [&] { return declared ? TContentKind::Svg : TContentKind::Text; };
  for (;;) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i == s.size()) return endOfHead();
    if (s[i] != '<') return declared ? TContentKind::Xml : TContentKind::Text;
    const std::string_view rest = s.substr(i);
    if (rest.rfind("<?", 0) == 0) {  // the XML declaration, or a processing instruction
      if (rest.rfind("<?xml", 0) == 0 && (rest.size() == 5 || IsSpace(rest[5]))) declared = true;
      const auto end = s.find("?>", i + 2);
      if (end == std::string_view::npos) return endOfHead();
      i = end + 2;
    } else if (rest.rfind("<!--", 0) == 0) {
      const auto end = s.find("-->", i + 4);
      if (end == std::string_view::npos) return endOfHead();
      i = end + 3;
    } else if (rest.rfind("<!DOCTYPE", 0) == 0) {
      // Up to its '>', past quoted text, comments and the declarations in brackets.
      declared = true;
      std::size_t j = i + 9;
      char quote = 0;
      int depth = 0;
      for (; j < s.size(); ++j) {
        const char c = s[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (s.compare(j, 4, "<!--") == 0) {
          j = s.find("-->", j + 4);
          if (j == std::string_view::npos) return endOfHead();
          j += 2;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          --depth;
        } else if (c == '>' && depth <= 0) {
          break;
        }
      }
      if (j >= s.size()) return endOfHead();
      i = j + 1;
    } else {  // the first element: its name, with or without a namespace prefix
      std::size_t j = i + 1;
      while (j < s.size() && !IsSpace(s[j]) && s[j] != '>' && s[j] != '/') ++j;
      if (j == s.size()) return endOfHead();
      std::string_view name = s.substr(i + 1, j - i - 1);
      if (const auto colon = name.rfind(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
      if (name == "svg") return TContentKind::Svg;
      return declared ? TContentKind::Xml : TContentKind::Text;
    }
  }
}

std::uint32_t Le32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 4; k-- > 0;) v = v << 8 | static_cast<unsigned char>(s[at + k]);
  return v;
}

const char* Describe(TContentKind kind) {
  switch (kind) {
    case TContentKind::Empty:
      return "empty";
    case TContentKind::Svg:
      return "an SVG document";
    case TContentKind::Xml:
      return "an XML document";
    case TContentKind::Png:
      return "a PNG picture";
    case TContentKind::Bmp:
      return "a BMP picture";
    case TContentKind::Jpeg:
      return "a JPEG picture";
    case TContentKind::Tiff:
      return "a TIFF picture";
    case TContentKind::Gif:
      return "a GIF picture";
    case TContentKind::WebP:
      return "a WebP picture";
    case TContentKind::Pdf:
      return "a PDF document";
    case TContentKind::Gzip:
      return "gzip-compressed data";
    case TContentKind::Text:
      return "text";
    case TContentKind::Data:
      break;
  }
  return "binary data";
}

[[noreturn]] void Refuse(const std::string& option, const std::string& path,
                         const std::string& what) {
  throw EOutputRefused(option + " " + path + ": " + what + "; it is left as it is");
}

// The first bytes of `file`, read only when it is a regular file, never through a link (links
// have been followed already) and never waiting (a pipe put there since is not opened); or
// nothing when it is not a regular file or not there.
constexpr std::size_t kHeadBytes = std::size_t{1} << 16;

std::optional<std::string> ReadHead(const std::string& file, const std::string& option,
                                    const std::string& path) {
  struct stat st;
  if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  const auto cannotRead = [&](int error) {
    Refuse(
        option, path,
        std::string("the file cannot be read to tell what it is (") + std::strerror(error) + ")");
  };
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return std::nullopt;
    cannotRead(errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string head(kHeadBytes, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannotRead(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

// Refuses `file`, which `option` names as `path`, unless it is empty or of `kind`.
void CheckKindOf(const std::string& file, const std::string& option, const std::string& path,
                 TOutputKind kind) {
  const auto head = ReadHead(file, option, path);
  if (!head) return;
  const TContentKind found = ContentKindOf(*head);
  const TContentKind wanted = kind == TOutputKind::Png ? TContentKind::Png : TContentKind::Svg;
  if (found == TContentKind::Empty || found == wanted) return;
  Refuse(option, path,
         std::string("the file is ") + Describe(found) + ", not " +
             (kind == TOutputKind::Png ? "a PNG picture" : "an SVG plot"));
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

TContentKind ContentKindOf(std::string_view head) {
  const auto starts = [head](std::string_view magic) { return head.rfind(magic, 0) == 0; };
  using namespace std::string_view_literals;
  if (head.empty()) return TContentKind::Empty;
  if (starts("\x89PNG\r\n\x1a\n"sv)) return TContentKind::Png;
  // "BM" alone begins words as well: a BMP's info header, after it, is 12 to 124 bytes long.
  if (starts("BM"sv) && head.size() >= 18 && Le32(head, 14) >= 12 && Le32(head, 14) <= 124)
    return TContentKind::Bmp;
  if (starts("\xFF\xD8\xFF"sv)) return TContentKind::Jpeg;
  if (starts("II*\0"sv) || starts("MM\0*"sv) || starts("II+\0"sv) || starts("MM\0+"sv))
    return TContentKind::Tiff;
  if (starts("GIF87a"sv) || starts("GIF89a"sv)) return TContentKind::Gif;
  if (starts("RIFF"sv) && head.size() >= 12 && head.substr(8, 4) == "WEBP"sv)
    return TContentKind::WebP;
  if (starts("%PDF-"sv)) return TContentKind::Pdf;
  if (starts("\x1F\x8B"sv)) return TContentKind::Gzip;
  const TContentKind markup = MarkupKindOf(head);
  if (markup != TContentKind::Text) return markup;
  for (const char c : head) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && !(u >= '\t' && u <= '\r')) return TContentKind::Data;  // a NUL, a control
  }
  return TContentKind::Text;
}

void CheckOutputKind(const TOutput& out) {
  CheckKindOf(FollowLinks(out.path), out.option, out.path, out.kind);
}

void TOutputFiles::Add(const std::string& path, std::string_view bytes) {
  File f;
  f.path = path;
  f.target = FollowLinks(path);
  AddFile(std::move(f), bytes);
}

void TOutputFiles::Add(const TOutput& out, std::string_view bytes) {
  File f;
  f.path = out.path;
  f.target = FollowLinks(out.path);
  f.option = out.option;
  f.kind = out.kind;
  AddFile(std::move(f), bytes);
}

void TOutputFiles::AddFile(File f, std::string_view bytes) {
  ThrowIfSignalled();
  struct stat st;
  bool exists;
  CheckReplaceable(f.target, f.path, st, exists);
  if (exists && !f.option.empty()) CheckKindOf(f.target, f.option, f.path, f.kind);
  const int fd = MakeTemporary(f.target, f.temp);
  if (fd < 0) Fail(f.path, errno);
  files_.push_back(std::move(f));  // from here on the destructor removes the temporary file
  const std::string& path = files_.back().path;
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

// The file `moved` that took the place of f's target is one f may replace: a regular file of f's
// kind. Throws as Add would have.
void CheckMovedAside(const std::string& moved, const std::string& path, const std::string& option,
                     TOutputKind kind) {
  struct stat st;
  bool exists;
  CheckReplaceable(moved, path, st, exists);
  if (exists && !option.empty()) CheckKindOf(moved, option, path, kind);
}

void TOutputFiles::Place(File& f) {
  struct stat st;
  bool exists = false;
  // Checked again: the target may have changed since Add. A free name takes the new file only
  // while it is free; one made meanwhile is looked at as any other.
  for (int attempt = 0;; ++attempt) {
    CheckReplaceable(f.target, f.path, st, exists);
    if (exists) break;
    if (renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(), RENAME_NOREPLACE) == 0) {
      f.placed = true;
      return;
    }
    if (errno == EEXIST && attempt < 8) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Fail(f.path, errno);
    // A file system that cannot refuse to replace.
    if (std::rename(f.temp.c_str(), f.target.c_str()) != 0) Fail(f.path, errno);
    f.placed = true;
    return;
  }
  // A file this run has just put there: two of its paths lead to one file (through a link, a
  // bind mount, a file system that ignores case), and the first would be lost.
  for (const File& g : files_)
    if (g.placed && g.device == st.st_dev && g.inode == st.st_ino)
      throw Exception("Cannot write " + f.path + ": " + g.path + " is the same file");
  if (!f.option.empty()) CheckKindOf(f.target, f.option, f.path, f.kind);
  // The target exists: swap it with the new file in one step, so that it is never missing and
  // the old file survives under the temporary name until the run is kept. What was swapped out
  // is looked at once more: the file the run replaces, which no one can change unseen now.
  if (renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(), RENAME_EXCHANGE) == 0) {
    try {
      CheckMovedAside(f.temp, f.path, f.option, f.kind);
    } catch (...) {
      // Swapped back, the new file is under its temporary name again, which goes with the run.
      if (renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(), RENAME_EXCHANGE) != 0) {
        f.saved = f.temp;  // left to the undo, which renames it back
        f.placed = true;
      }
      throw;
    }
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
  try {
    CheckMovedAside(saved, f.path, f.option, f.kind);
  } catch (...) {
    std::rename(saved.c_str(), f.target.c_str());
    throw;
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

}  // namespace rp
