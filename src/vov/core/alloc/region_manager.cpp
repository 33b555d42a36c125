/*
 * Creates the region manager that a name selects and hands it to the caller, who owns it.
 */
#include "src/vov/core/alloc/region_manager.h"

#include "src/vov/core/alloc/buddy_manager.h"
#include "src/vov/core/alloc/continuous_manager.h"

namespace vov {

std::unique_ptr<RegionManager> make_region_manager(const std::string &name)
{
	if (name == "continuous")
		return std::make_unique<ContinuousManager>();
	return std::make_unique<BuddyManager>();
}

} // namespace vov
