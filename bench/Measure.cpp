// Runs a command N times and prints the median wall time in milliseconds and the largest peak
// resident memory in KiB, as "MEDIAN_MS PEAK_KIB". The command's output goes to a file, so that
// its last run can be compared with other programs'. Being small, this process lends the command
// little memory to start from (a child's peak counts what it had before exec).
// Usage: measure RUNS OUTPUT_FILE COMMAND [ARG...]   (RUNS from 1 to 10000)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: measure RUNS OUTPUT_FILE COMMAND [ARG...]   (RUNS from 1 to 10000)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  char* end = nullptr;
  errno = 0;
  const long runs = std::strtol(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0' || runs < 1 || runs > 10000) return Usage();
  std::vector<double> times;
  long peak = 0;
  for (long i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
      std::fprintf(stderr, "measure: cannot start a process: %s\n", std::strerror(errno));
      return 1;
    }
    if (pid == 0) {
      const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
      execvp(argv[3], argv + 3);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
      std::fprintf(stderr, "measure: wait failed: %s\n", std::strerror(errno));
      return 1;
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    peak = std::max(peak, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("failed %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%.2f %ld\n", times[times.size() / 2], peak);
  return 0;
}
