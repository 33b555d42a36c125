// The module-table entry of the frame buffer, which has no device of its own. The frame source,
// the IVS, the OSD and the encoder have entries in their own libraries.
#include "src/vov/core/module/system_modules.h"

namespace vov {

int FBInit()
{
	return 0;
}

int FBExit()
{
	return 0;
}

} // namespace vov
