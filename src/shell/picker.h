// SELCOMPANY: the company picker, a modal dialog over the whole screen listing the
// company list; Enter or a press on its picture makes the highlighted company current
// (RUTAFILES with the panel, which gets the new company's label), Esc leaves it as is.
#pragma once

#include "data/companydata.h"

namespace rukal {

// The picker's title and its picture in the working folder.
inline constexpr const char* kPickerTitle = "Empresas";
inline constexpr const char* kPickerImage = "back.png";

// Its colours, Windows RGB values.
inline constexpr uint32_t kPickerBackColour = 14650491;
inline constexpr uint32_t kPickerTextColour = 8388608;
inline constexpr uint32_t kOddRowColour = 15500883;
inline constexpr uint32_t kEvenRowColour = 13395507;
inline constexpr uint32_t kFocusedHighlight = 10040115;
inline constexpr uint32_t kUnfocusedHighlight = 7934739;

// SELCOMPANY(panel): shows the picker over the company list `emp` and returns when it
// has closed; a pick switches the company and labels the panel.
void SELCOMPANY(CompanyLabelPort* panel);

}  // namespace rukal
