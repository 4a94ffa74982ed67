#include "commands.h"

const char* const rukal::tool::toolName = "registertool";
