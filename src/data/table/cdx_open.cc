// Interim entry of the CDX driver until its reader lands: every CDX file is refused
// with a clear error, so that no index is ever written by guesswork. The CDX driver's
// own files replace this one.
#include "data/table/index.h"

namespace rukal {

std::unique_ptr<IndexFile> openCdx(const std::string& path, ShareMode, const Schema&, int& dosError,
                                   RuntimeError& error) {
  dosError = 0;
  error = RuntimeError{"DBFCDX", 1012, "Corruption detected", path, 0, false, true};
  return nullptr;
}

}  // namespace rukal
