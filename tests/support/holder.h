// Another program holding a file: a child process that opens it with a share mode
// (and, if asked, takes lock bytes) and keeps it until the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace rukal::test {

class HeldFile {
 public:
  // Opens `path` in the child with the mode, then takes each lock byte of `locks`
  // (offsets from SharedFile::kLockRegion). Returns once the child holds everything,
  // or with ok() false when it could not.
  HeldFile(const std::string& path, ShareMode mode, std::vector<uint64_t> locks = {});
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ok_ = false;
};

}  // namespace rukal::test
