// One reading of the auxiliary ADC.
#include "qv_device.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>

#include "platform/adc_requests.h"
#include "platform/device.h"
#include "platform/unique_fd.h"

namespace qv {

namespace {

constexpr const char *kAdcPath = "/dev/za_adc_aux_0";
constexpr int32_t kReferenceMillivolts = 1800;

} // namespace

} // namespace qv

using namespace qv;

// Returns the sample as the device gives it, unconverted, or -1 when the open or the read fails.
extern "C" int Qv_AdcRead(void)
{
	using namespace plat::adc;
	plat::UniqueFd adc(plat::dev_open(kAdcPath, O_RDONLY));
	if (!adc.valid()) {
		std::puts("sample_adc:open error !");
		return -1;
	}
	int32_t reference = kReferenceMillivolts;
	// A refused reference is only reported; the reading still goes ahead and its result is
	// returned.
	if (plat::dev_ioctl(adc.get(), kAdcSetVref, &reference) < 0)
		std::puts("Failed to set reference voltage!");
	plat::dev_ioctl(adc.get(), kAdcEnable, uintptr_t{0});
	int32_t sample = 0;
	const ssize_t got = plat::dev_read(adc.get(), &sample, sizeof sample);
	// The converter is switched off again whatever the read gave.
	plat::dev_ioctl(adc.get(), kAdcDisable, uintptr_t{0});
	// A short read fails as well: 2 of the 4 bytes would leave the sample only partly filled.
	if (got != static_cast<ssize_t>(sizeof sample)) {
		std::puts("sample_adc:read error !");
		return -1;
	}
	return sample;
}
