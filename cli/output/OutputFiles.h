// The files one run writes, put in place all together or not at all. Each is written in full to
// a temporary file beside its target; then all take their names, and if one cannot (or a later
// step of the run fails), those already in place are taken back and what they replaced restored.
// An interrupt, a termination or a hang-up is held meanwhile, and ends the run the same way.
// An output replaces only a file of its own kind, or an empty one: a shell's `--plot *.bmp`
// must not turn a picture into a plot.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/system/Signals.h"
#include "graphics/Exceptions.h"

namespace rp {

// What an output file holds.
enum class TOutputKind { Png, Svg };

// One file a run writes: the option that names it, for messages, and what it holds.
struct TOutput {
  std::string option;  // "--plot"
  std::string path;
  TOutputKind kind;
};

// An output that names a file of another kind, which is left as it is.
class EOutputRefused : public Exception {
  using Exception::Exception;
};

// What a file holds, as its first bytes tell.
enum class TContentKind { Empty, Svg, Xml, Png, Bmp, Jpeg, Tiff, Gif, WebP, Pdf, Gzip, Text, Data };

// The kind of a file that begins with `head` (its first bytes, or all of a short file). An SVG
// document may begin with a byte order mark, white space, an XML declaration, comments and a
// document type before its <svg> element; an XML document whose first element is another is Xml.
TContentKind ContentKindOf(std::string_view head);

// Throws EOutputRefused when `out.path` leads to a regular file that is neither empty nor of
// `out.kind`, or that cannot be read to tell: "--plot a.bmp: the file is a BMP picture, not an
// SVG plot; it is left as it is". A name that does not exist yet, a directory or a device is
// left to TOutputFiles::Add.
void CheckOutputKind(const TOutput& out);

class TOutputFiles {
 public:
  TOutputFiles() = default;
  TOutputFiles(const TOutputFiles&) = delete;
  TOutputFiles& operator=(const TOutputFiles&) = delete;
  // Removes the temporary files, and undoes a commit that was not kept.
  ~TOutputFiles();

  // Writes `bytes` to a temporary file beside the file `path` leads to (symbolic links
  // followed), flushed to the disk, with the mode, owner and group of the file it replaces as
  // far as the system allows. Throws Exception ("Cannot write PATH: reason") when that
  // fails, or when the file exists and is not a regular file: a directory, a device, a pipe.
  void Add(const std::string& path, std::string_view bytes);
  // The same, for an output of a kind: it also throws EOutputRefused as CheckOutputKind does,
  // and Commit checks again what it replaces, as it replaces it.
  void Add(const TOutput& out, std::string_view bytes);
  // Gives every file its name. Throws Exception after putting back what was there before; also
  // when two of the paths lead to one file, which cannot hold both, and EOutputRefused when an
  // output's file has become one of another kind since it was added.
  void Commit();
  // The run succeeded: the files stay, and the ones they replaced are removed. Throws Exception
  // naming those left under their temporary names when some cannot be removed.
  void Keep();

 private:
  struct File {
    std::string path;    // as given, for messages
    std::string target;  // the file it leads to, links followed
    std::string temp;    // the new content until it is in place
    std::string saved;   // the file it replaced, under a temporary name, until kept
    std::string option;  // of an output of a kind; empty: any file may be replaced
    TOutputKind kind = TOutputKind::Png;
    dev_t device = 0;  // of the new content, which keeps them when it takes the name
    ino_t inode = 0;
    bool placed = false;
  };
  void AddFile(File f, std::string_view bytes);
  void Place(File& f);
  void Undo() noexcept;

  THoldSignals hold_;  // first made, last gone: after the destructor has cleaned up
  std::vector<File> files_;
  bool committed_ = false;
  bool kept_ = false;
};

}  // namespace rp
