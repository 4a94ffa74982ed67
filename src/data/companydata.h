// The company's data folder: opening and switching the five tables of a company
// (RUTAFILES), and the append and lock helpers with retry that the postings share.
#pragma once

#include <string>

namespace rukal {

// The company label that RUTAFILES puts on its parent: the company's name in white on
// navy, transparent, at a fixed place.
struct CompanyLabel {
  std::string text;  // NOMCIA when the label is made (code page 437)
  int top = 100, left = 100, width = 500, height = 40;
  std::string fontFace = "Segoe UI Light";
  int fontHeight = 20;
  bool bold = true;
  long textColour = 16777215;       // white
  long backgroundColour = 8388608;  // navy
  bool transparent = true;
  bool leftAligned = true;
  bool border = false;
};

// The window that receives company labels (the tile panel).
class CompanyLabelPort {
 public:
  virtual ~CompanyLabelPort() = default;
  virtual void addCompanyLabel(const CompanyLabel& label) = 0;
};

// The aliases of the company's tables, in the order they are opened.
inline constexpr const char* kCompanyAliases[] = {"plan", "pc", "vou", "tc", "var"};

// Makes the company of folder cPath current: closes the open company's tables, tests
// the folder (exclusive access to kvq_plan, then kvq_plan.cdx), falls back to MXRUTA
// when a test fails, opens the five tables, sets NOMCIA and adds the company label to
// the parent when one is given.
void RUTAFILES(const std::string& cPath, CompanyLabelPort* parent = nullptr);

// ADD_REC(seconds): appends a blank record to the current table, retrying every half
// second for the given seconds (0: until it succeeds) while the append's locks are
// refused. True when appended.
bool ADD_REC(double seconds);

// REC_LOCK(seconds): locks the current record with the same retries.
bool REC_LOCK(double seconds);

}  // namespace rukal
