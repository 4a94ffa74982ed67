// The benchmarks' command lines: --help (or -h) prints the usage and ends the run with 0;
// an argument a benchmark cannot use prints the problem and the usage and ends it with 2,
// before any folder or file of the run is made.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rukal::bench {

// Handles --help and -h anywhere on the command line, and refuses more arguments than
// the benchmark takes.
inline void readHelp(int argc, char** argv, const char* usage, int mostArguments) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("usage: %s\n", usage);
      std::exit(0);
    }
  }
  if (argc - 1 > mostArguments) {
    std::fprintf(stderr, "%s: takes at most %d arguments\nusage: %s\n", argv[0], mostArguments, usage);
    std::exit(2);
  }
}

// A whole number from min to max, in decimal digits alone; else the usage and exit 2.
inline long wholeArgument(const char* text, const char* what, long min, long max, const char* usage) {
  std::string s = text;
  long value = 0;
  auto [at, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || s[0] < '0' || s[0] > '9' || ec != std::errc() || at != s.data() + s.size() || value < min ||
      value > max) {
    std::fprintf(stderr, "%s must be a whole number from %ld to %ld, not \"%s\"\nusage: %s\n", what, min, max, text,
                 usage);
    std::exit(2);
  }
  return value;
}

}  // namespace rukal::bench
