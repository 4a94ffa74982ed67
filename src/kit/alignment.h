// Alignment words as the program writes them ("TOPRIGHT", "BOTTOMLEFT",
// "MIDDLERIGHT"): matched by their parts, each missing part kept from a default.
#pragma once

#include <Qt>
#include <string>

namespace rukal::kit {

// "LEF", "CEN", "RIG" give the horizontal part, "TOP", "MID", "BOT" the vertical one,
// without regard to case; a part that is not there comes from `fallback`.
Qt::Alignment alignmentOf(const std::string& words, Qt::Alignment fallback);

}  // namespace rukal::kit
