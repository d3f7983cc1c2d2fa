// `rowprofile view PICTURE...`: serves a page on 127.0.0.1 that shows the pictures and their
// native profiles, and hands the chosen profile back as the command line that makes it.
#pragma once

#include <string>
#include <vector>

namespace rp {

// The arguments after "view". Prints the page's address on standard output and serves it until
// a signal ends the run. Returns the exit status (2 for a usage error); throws what ends it.
int RunView(const std::vector<std::string>& args);

}  // namespace rp
