// The engine of a series run: one thread reads the pictures' names (the command line's, then a
// list's), `jobs` workers run the per-picture work, and the calling thread prints the results in
// the order of the names. The reader stays a few dozen names a worker ahead of what is printed,
// and the pictures that wait for their turn share one budget (PictureLines.h), so memory, disk
// and open files stay flat however long the list is and however many jobs run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/input/NameList.h"
#include "cli/runs/PictureLines.h"

namespace rp {

struct TSeriesPipeline {
  const std::vector<std::string>* names = nullptr;  // first
  TNameList* list = nullptr;                        // then, when there is one
  unsigned jobs = 1;                                // 1: all on the calling thread
  std::string header;                               // printed before the first picture's lines
};

// One picture's lines, from its name, added to `lines`; throws when the picture fails. Called on
// several threads at once when there are several jobs.
using TPictureWork = std::function<void(const std::string& picture, TPictureLines& lines)>;

// Prints the header and each picture's lines, and for a picture that fails
// "rowprofile: NAME: MESSAGE." on standard error after all that comes before it (the lines it gave
// before it failed included): the same bytes in the same order whatever the number of jobs and
// whatever room the budget finds. Returns 1 when a picture failed, else
// 0. Throws the list's error once everything before it is printed, a write error, or ESignalled:
// the ending signals are held while it runs, and stop the workers at once and standard output at
// the end of a line.
int RunSeriesPipeline(const TSeriesPipeline& series, const TPictureWork& work);

// The processors this process may run on: the default number of jobs.
unsigned ProcessorsAvailable();

// Writes `text`, lines that each end with '\n', to standard output as WriteStandardOutput does,
// but a held signal that arrives while a line is half written stops it only at the line's end.
void WriteWholeLines(std::string_view text);

}  // namespace rp
