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

// A size from this process's status, in KB (0 when unknown): "VmHWM" is the peak
// resident size since its exec (or since resetPeak), "VmRSS" the resident size now.
inline long statusKb(const char* field) {
  long kb = 0;
  std::string format = std::string(field) + ": %ld";
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, format.c_str(), &kb) == 1) break;
    std::fclose(status);
  }
  return kb;
}
inline long peakResidentKb() { return statusKb("VmHWM"); }
inline long residentKb() { return statusKb("VmRSS"); }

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
