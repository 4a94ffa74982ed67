// The GUI edge of the program's texts: code page 437 inside, Qt's strings outside.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "runtime/codepage.h"

namespace rukal::kit {

// A code page 437 text as a Qt string.
inline QString toQt(std::string_view cp437) { return QString::fromStdString(cp437ToUtf8(cp437)); }

// A Qt string as a code page 437 text.
inline std::string fromQt(const QString& text) { return utf8ToCp437(text.toStdString()); }

}  // namespace rukal::kit
