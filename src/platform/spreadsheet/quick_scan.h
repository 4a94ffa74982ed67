// The used block of a sheet found by a quick pass over the sheet part's bytes, for the
// count that the imports ask for before their first row. It understands the plain
// form that spreadsheet programs write (namespaces declared on the root element,
// attribute values without references, UTF-8) and gives up on anything else, so that
// the full parse decides; what it accepts it counts exactly as the full parse does.
#pragma once

#include "platform/spreadsheet/used_block.h"
#include "platform/spreadsheet/zip_package.h"

namespace rukal {

// Reads the stream to its end; true with the block when the quick pass could decide,
// false when the full parse must. A damaged stream raises a WorkbookFault.
bool quickUsedBlock(ZipStream& stream, UsedBlock& block);

// Turns the quick pass on (the default) or off, so that tests and the fuzz target can
// hold its answers against the full parse's.
void setQuickScanEnabled(bool enabled);
bool quickScanEnabled();

}  // namespace rukal
