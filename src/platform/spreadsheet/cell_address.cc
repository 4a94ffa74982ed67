#include "platform/spreadsheet/cell_address.h"

namespace rukal {

std::optional<CellRef> parseCellReference(std::string_view text) {
  size_t i = 0;
  long column = 0;
  while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    char c = text[i] >= 'a' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    column = column * 26 + (c - 'A' + 1);
    if (column > kMaxSheetColumns) return std::nullopt;
    ++i;
  }
  if (column == 0) return std::nullopt;
  long row = 0;
  size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    row = row * 10 + (text[i] - '0');
    if (row > kMaxSheetRows) return std::nullopt;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  if (i > digits && row == 0) return std::nullopt;
  return CellRef{static_cast<int>(row), static_cast<int>(column)};
}

std::optional<CellRef> parseCellAddress(std::string_view text) {
  std::string plain;
  for (char c : text)
    if (c != '$') plain += c;
  auto ref = parseCellReference(plain);
  if (!ref || ref->row == 0) return std::nullopt;
  return ref;
}

std::string columnLetters(int column) {
  std::string letters;
  while (column > 0) {
    int digit = (column - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + digit));
    column = (column - 1) / 26;
  }
  return letters;
}

}  // namespace rukal
