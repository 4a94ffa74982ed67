// Benchmarks that measure each run in a process of its own, so that the peak memory
// printed is that run's alone: the program runs itself again with other arguments and
// reads what the child prints, its figures on the last line.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace rukal::bench {

// The peak resident size of this process since its exec, in KB (0 when unknown).
inline long peakResidentKb() {
  long peak = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) break;
    std::fclose(status);
  }
  return peak;
}

// The resident size of this process now, in KB (0 when unknown).
inline long residentKb() {
  long now = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmRSS: %ld", &now) == 1) break;
    std::fclose(status);
  }
  return now;
}

// Starts the count of the peak resident size afresh (what peakResidentKb answers from
// now on), so that one part of a run is measured alone.
inline void resetPeak() {
  if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// Runs `self` with `args` in a new process and collects its standard output in `out`;
// answers its exit status (-1 when it could not run or did not exit).
inline int runSelf(const std::string& self, const std::vector<std::string>& args, std::string& out) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(self.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::execv(self.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out.clear();
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last line of what a child printed (its figures); the lines before it, which the
// child printed on the way, are shown as they are.
inline std::string figuresLine(const std::string& out) {
  size_t last = out.find_last_of('\n', out.size() > 1 ? out.size() - 2 : 0);
  if (last == std::string::npos) return out;
  std::printf("%s", out.substr(0, last + 1).c_str());
  return out.substr(last + 1);
}

}  // namespace rukal::bench
