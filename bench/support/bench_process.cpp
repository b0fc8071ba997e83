/*
 * Reads this process's peak resident size from /proc, and runs this program again to collect the
 * number a child prints through a pipe. It also turns paired timings into one median ratio.
 */
#include "bench_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace korvo::bench {

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmHWM:   1234 kB"; atol skips the spaces and stops at " kB", giving
    // 1234.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

long child_peak_kib(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string self = "korvo_bench_child";
  argv.push_back(self.data());
  std::vector<std::string> owned = args;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[64] = {};
  // One read of at most 63 bytes, leaving the zero that ends the string for atol.
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Gives -1 for no output, a signal, or any nonzero exit, including 127 from a failed execv.
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atol(buffer);
}

double paired_speed(int pairs, const std::function<double()>& baseline,
                    const std::function<double()>& subject) {
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    const double base = baseline();
    // A ratio above 1 means subject is faster: a 2 s baseline and a 1 s subject give 2.0. With
    // five pairs, the median is the ratio at index 2 of the sorted list.
    ratios.push_back(base / subject());
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace korvo::bench
