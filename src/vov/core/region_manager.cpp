/*
 * Chooses the region manager by exact name: "continuous" gives a ContinuousManager, and any other
 * name, misspelt ones included, a BuddyManager.
 */
#include "src/vov/core/region_manager.h"

#include "src/vov/core/buddy_manager.h"
#include "src/vov/core/continuous_manager.h"

namespace vov {

std::unique_ptr<RegionManager> make_region_manager(const std::string &name)
{
	if (name == "continuous")
		return std::make_unique<ContinuousManager>();
	return std::make_unique<BuddyManager>();
}

} // namespace vov
