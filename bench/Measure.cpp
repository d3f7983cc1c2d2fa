// Runs a command N times and prints the median wall time in milliseconds and the largest peak
// resident memory in KiB, as "MEDIAN_MS PEAK_KIB". The command's output goes to a file, so that
// its last run can be compared with other programs'. Being small, this process lends the command
// little memory to start from (a child's peak counts what it had before exec).
// Usage: measure RUNS OUTPUT_FILE COMMAND [ARG...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure RUNS OUTPUT_FILE COMMAND [ARG...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      execvp(argv[3], argv + 3);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    peak = std::max(peak, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("failed %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%.2f %ld\n", times[times.size() / 2], peak);
  return 0;
}
