// Compiles the header on its own: it must include everything it uses.
#include "common_vez/core/saturate.h"
