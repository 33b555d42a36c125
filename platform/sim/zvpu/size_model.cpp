/*
 * Turns a slice's geometry, type, QP and activity into a target byte count, keeping no state
 * between calls.
 */
#include "platform/sim/zvpu/size_model.h"

#include <algorithm>
#include <cmath>

namespace plat::sim {

uint64_t modelled_slice_bytes(const ZvpuSizeModel &model, const SliceWords &slice, double activity)
{
	if (!model.enabled)
		return 0;
	uint64_t lcu = uint64_t(1) << std::min<uint32_t>(slice.log2_lcu, 6);
	// With 16-pixel LCUs, 120 columns and 68 rows give 120 * 68 * 256 * 3 / 2 = 3133440 raw bytes.
	double raw = double(uint64_t(slice.slice_rows) * slice.lcu_columns() * lcu * lcu * 3 / 2);
	double factor = model.type_factor[std::min<uint32_t>(slice.slice_type, 2)];
	double qp = std::min<uint32_t>(slice.slice_qp, 51);
	double content =
	        model.content ? (std::max(activity, 0.0) + 1) / (model.nominal_activity + 1) : 1.0;
	return uint64_t(model.scale * raw * std::exp2(-qp / 6) * factor * content);
}

} // namespace plat::sim
