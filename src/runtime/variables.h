// The program-wide variables.
#pragma once

#include <string>

namespace rukal {

struct ProgramVariables {
  std::string NOMCIA = " ";  // the current company's name, shown on the tile panel
  std::string MXRUTA;        // the first company's data folder, the fallback
  std::string MRUTA;         // the folder that RUTAFILES is opening
};

ProgramVariables& programVariables();

}  // namespace rukal
