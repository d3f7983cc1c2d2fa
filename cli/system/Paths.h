// What paths lead to: the file behind symbolic links, and whether two names, or a name and
// standard output, are one file.
#pragma once

#include <string>

namespace rp {

// The file a path leads to, symbolic links followed. Throws Exception ("Cannot write PATH:
// reason") for a loop of links or one that cannot be read.
std::string FollowLinks(const std::string& path);

// Whether two paths name one file: the same file where both exist (a path and a link to it, or
// two hard links); where neither does, the same name in the same directory once symbolic links
// are followed, as writing through them would.
bool NameTheSameFile(const std::string& a, const std::string& b);

// Whether a path names the file that standard output writes to (a redirection to it).
bool IsStandardOutput(const std::string& path);

// Whether a path leads to a regular file that is there.
bool IsRegularFile(const std::string& path);

}  // namespace rp
