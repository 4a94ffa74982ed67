// The commit of a table: what its header and index files hold in memory reaches the
// files as one step, so that a kill, a full disk or a power cut at any moment leaves
// the table and its indexes as one commit or the next left them, never between.
//
// One write order for every commit of every table: the journal of the bytes it will
// overwrite (journal.h); the records the header already counts and have changed, the
// end-of-file mark and the header's count; then each index file's pending pages (new
// pages, changed pages, the file's header last); the journal goes last. No index page
// that names a record beyond the header's count ever reaches the file. With `durable`
// every file is synced before the journal goes, so that the commit survives a power
// cut. A write the system refuses undoes what was written and leaves the changes in
// memory, to be committed again.
#pragma once

#include <string>
#include <vector>

#include "data/table/dbf_file.h"
#include "data/table/index.h"
#include "runtime/error.h"

namespace rukal {

// Commits the table and its index files; false with the error to raise ("Write error"
// of `driver` or "DBFCDX", with the DOS code, naming the file refused).
bool commitFiles(DbfFile& table, const std::vector<IndexFile*>& indexes, const std::string& driver, bool durable,
                 RuntimeError& error);

}  // namespace rukal
