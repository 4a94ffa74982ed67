#include "runtime/variables.h"

namespace rukal {

ProgramVariables& programVariables() {
  static ProgramVariables variables;
  return variables;
}

}  // namespace rukal
