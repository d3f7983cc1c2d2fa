// `rowprofile view` runs in a program of its own, rowprofile-view, beside rowprofile in the build
// and in libexec/rowprofile when installed: the HTTP library and what it links (OpenSSL among
// them) take some 13 ms to load, which every other run of rowprofile would otherwise pay.
#pragma once

#include <string>
#include <vector>

namespace rp {

// Runs rowprofile-view with `args`, the arguments after "view", in place of this process.
// Throws Exception when it cannot be started.
[[noreturn]] void ExecView(const std::vector<std::string>& args);

}  // namespace rp
