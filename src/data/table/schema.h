// The structure of a table: its fields in file order and where each lies in a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rukal {

// Visual FoxPro field flags (byte 18 of a field descriptor).
enum FieldFlags : uint8_t {
  kFieldSystem = 0x01,    // hidden system column (_NullFlags)
  kFieldNullable = 0x02,
  kFieldBinary = 0x04,    // NOCPTRANS
  kFieldAutoinc = 0x08,   // together with 0x04 in files: 0x0C
};

struct Field {
  std::string name;   // in capitals, at most 10 characters
  char type = 'C';    // C N F D L M I Y T B G V Q W P 0
  int width = 0;      // bytes in the record
  int decimals = 0;
  int offset = 0;     // from the start of the record, whose byte 0 is the deletion mark
  uint8_t flags = 0;
  int nullBit = -1;   // bit of _NullFlags that marks the value null, -1 when not nullable
  uint32_t autoincNext = 0;  // next value of an autoincrement field
  uint8_t autoincStep = 0;
  int descriptor = 0;  // index of its descriptor in the header (for writing the counter back)

  bool nullable() const { return (flags & kFieldNullable) != 0; }
  bool autoincrement() const { return type == 'I' && (flags & kFieldAutoinc) != 0; }
};

// True for the Visual FoxPro header forms (byte 0 of the file: 0x30, 0x31, 0x32).
bool visualFoxProVersion(uint8_t version);

// Why a field cannot stand in a table of the header form `version`: its name empty,
// longer than 10 characters or holding a NUL byte, its type unknown to that form, its
// width or decimals beyond what the type can have. Empty when it can. The open takes
// such a field as damage, the create refuses to write it, so that both agree.
std::string fieldFault(uint8_t version, const Field& field);

// Why these fields cannot make a table of the form this layer creates (dBASE III PLUS
// without memo file, header form 0x03): no field, a type other than C, N, D and L, a
// field that fieldFault refuses, or a record or header longer than the header's 16-bit
// lengths can give. Empty when they can.
std::string createFault(const std::vector<Field>& fields);

struct Schema {
  std::vector<Field> fields;      // every field, the system field _NullFlags included
  int recordLength = 0;           // including the deletion mark
  int nullFlags = -1;             // index of _NullFlags in `fields`, -1 when none

  // The field of that name, compared without regard to case; -1 when none. System
  // fields are not found by name.
  int find(std::string_view name) const;

  // Builds the name index that find() uses; called once the fields are complete.
  void index();

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> byName_;
};

}  // namespace rukal
