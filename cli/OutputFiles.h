// The files one run writes, put in place all together or not at all. Each is written in full to
// a temporary file beside its target; then all take their names, and if one cannot (or a later
// step of the run fails), those already in place are taken back and what they replaced restored.
// An interrupt, a termination or a hang-up is held meanwhile, and ends the run the same way.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "Signals.h"

namespace rp {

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
  // Gives every file its name. Throws Exception after putting back what was there before; also
  // when two of the paths lead to one file, which cannot hold both.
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
    dev_t device = 0;    // of the new content, which keeps them when it takes the name
    ino_t inode = 0;
    bool placed = false;
  };
  void Place(File& f);
  void Undo() noexcept;

  THoldSignals hold_;  // first made, last gone: after the destructor has cleaned up
  std::vector<File> files_;
  bool committed_ = false;
  bool kept_ = false;
};

// Whether two paths name one file: the same file where both exist (a path and a link to it, or
// two hard links); where neither does, the same name in the same directory once symbolic links
// are followed, as writing through them would.
bool NameTheSameFile(const std::string& a, const std::string& b);

// Whether a path names the file that standard output writes to (a redirection to it).
bool IsStandardOutput(const std::string& path);

}  // namespace rp
