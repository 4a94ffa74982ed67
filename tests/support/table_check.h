// Checks of tables as another program would find them: through an exclusive open
// (which undoes an update cut short), every order against its records, nothing left
// beside the table, and the end-of-file mark behind the last record.
#pragma once

#include <cstdint>
#include <string>

namespace rukal::test {

// Checks a table as `dbftool check` does, through an exclusive open (which undoes a
// commit cut short): its header against its file, every order of its CDX file, if it
// has one, against its records, no journal left, and the file ending with the
// end-of-file mark right behind its last record. "" when sound, else the first fault.
std::string checkTable(const std::string& dbfPath);

// The header's record count as the file holds it now (no open, no recovery).
uint32_t headerCount(const std::string& dbfPath);

// The table's records as the file holds them now, without the header: the bytes of
// its counted records (no open, no recovery).
std::string recordBytes(const std::string& dbfPath);

}  // namespace rukal::test
