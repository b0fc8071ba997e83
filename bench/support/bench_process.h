// What several benchmarks measure the same way: the peak resident size of a fresh child process
// that runs one case, and the speed of one operation relative to a baseline from paired runs.
//
// A benchmark that measures memory runs itself again as the child: its main() must answer the
// arguments it gives child_peak_kib by doing the case and printing vm_hwm_kib() on a line.
// Any thread; child_peak_kib waits for its child.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvo::bench {

// This process's peak resident size (VmHWM) in KiB, or -1 when it cannot be read.
long vm_hwm_kib();

// Runs this program again with `args` (argv[1] onwards) and gives the number that it prints, or
// -1 when it fails.
long child_peak_kib(const std::vector<std::string>& args);

// Speed of `subject` relative to `baseline` (each gives its run's seconds), from runs taken in
// pairs (baseline, then subject) so that a change in the machine's load hits both alike: the
// median of the pairs' ratios.
double paired_speed(int pairs, const std::function<double()>& baseline,
                    const std::function<double()>& subject);

}  // namespace korvo::bench
