// What the fuzz targets that work on files share: the error report writes error.log
// in the current folder, so each target works in a fresh folder of its own; corpus
// folders named relative to the starting folder are made absolute first.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace rukal::fuzz {

// Called from LLVMFuzzerInitialize: rewrites the relative arguments as absolute
// paths, enters a new folder /tmp/<prefix>-XXXXXX and answers that folder.
inline std::string enterOwnFolder(int* argc, char*** argv, const char* prefix) {
  static std::vector<std::string> absolute;
  static std::vector<char*> args;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) std::abort();
  absolute.reserve(static_cast<size_t>(*argc));
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-' && a[0] != '/') a = std::string(cwd) + "/" + a;
    absolute.push_back(a);
  }
  for (auto& a : absolute) args.push_back(a.data());
  args.push_back(nullptr);
  *argv = args.data();
  std::string folder = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) std::abort();
  return folder;
}

}  // namespace rukal::fuzz
