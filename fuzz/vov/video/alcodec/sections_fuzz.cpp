// The sections of a picture part from any picture status and any stream-part table the hardware
// may leave, then a caller's SEI message of any type and size: every section stays inside the
// stream buffer, nothing is written outside it (the buffer is exactly its size, so the address
// sanitizer sees a byte past it), and the result is one of the part's codes.
//
// Input: a header of fields read in order (codec and flags, sizes, status words, SEI mask), the
// rest repeated over the buffer, so that the stream-part table wherever it lies holds input bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/sections.h"

namespace {

struct Reader {
	const uint8_t *data;
	size_t size;

	template <typename T>
	T get()
	{
		T value{};
		size_t n = size < sizeof value ? size : sizeof value;
		std::memcpy(&value, data, n);
		data += n;
		size -= n;
		return value;
	}
};

struct ParamSets {
	THevcVps vps{};
	AL_TSps sps{};
	AL_TPps pps{};
};

TEncSettings channel_settings(AL_EProfile eProfile)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	settings.tChParam[0].eProfile = eProfile;
	AL_Settings_SetDefaultParam(&settings);
	return settings;
}

const ParamSets &param_sets(int codec)
{
	static const ParamSets sets[2] = {
	        [] {
		        ParamSets p;
		        TEncSettings s = channel_settings(AL_PROFILE_AVC_HIGH);
		        AL_AVC_GenerateSPS(&p.sps.AvcSPS, &s, 1, 1 << 20);
		        AL_AVC_GeneratePPS(&p.pps.AvcPPS, &s, 1, &p.sps.AvcSPS);
		        return p;
	        }(),
	        [] {
		        ParamSets p;
		        TEncSettings s = channel_settings(AL_PROFILE_HEVC_MAIN);
		        const TEncChanParam *ch = &s.tChParam[0];
		        AL_HEVC_GenerateVPS(&p.vps, ch, 1);
		        AL_HEVC_GenerateSPS(&p.sps.HevcSPS, &s, ch, 1, 0, 0);
		        AL_HEVC_GeneratePPS(&p.pps.HevcPPS, &s, ch, 1, 0);
		        return p;
	        }()};
	return sets[codec];
}

void check_sections(const TStreamMetaData *meta, uint32_t size)
{
	for (uint16_t i = 0; i < meta->uNumSection; i++)
		if (uint64_t(meta->pSections[i].uOffset) + meta->pSections[i].uLength > size)
			std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Reader in{data, size};
	auto flags = in.get<uint8_t>();
	int codec = flags & 1;
	const ParamSets &sets = param_sets(codec);
	TSeiData sei{};
	sei.uInitialCpbRemovalDelay = 90000;
	sei.tHDRSEIs.bHasMDCV = 1;
	sei.tHDRSEIs.bHasCLL = 1;

	TNalSelection sel{};
	sel.pVps = &sets.vps;
	sel.pSps = &sets.sps;
	sel.pPps = &sets.pps;
	sel.pSeiData = &sei;
	sel.bMustWriteAud = (flags >> 1) & 1;
	sel.bPpsChanged = (flags >> 2) & 1;
	uint8_t bSubframe = (flags >> 3) & 1;
	sel.eFillerMode = ((flags >> 4) & 3) % 3;
	uint32_t buffer_size = in.get<uint16_t>() % 8192;
	sel.uHeaderSize = in.get<uint16_t>() % (AL_MAX_RBSP_SIZE + 1);
	sel.uSeiFlags = in.get<uint32_t>();
	sei.uCpbRemovalDelay = in.get<uint32_t>();

	// Producer-side fields keep their ranges; the hardware's and rate control's words are raw.
	TEncPicStatus status{};
	status.ePicType = in.get<uint8_t>() % 3;
	status.uPicStruct = in.get<uint8_t>() % 3;
	status.uTempId = in.get<uint8_t>() % 7;
	auto status_flags = in.get<uint8_t>();
	status.bIsIDR = status_flags & 1;
	status.bIsFirstSlice = (status_flags >> 1) & 1;
	status.bIsLastSlice = (status_flags >> 2) & 1;
	status.iRecoveryCnt = in.get<int8_t>();
	status.iDpbOutputDelay = in.get<int32_t>();
	status.iFiller = in.get<int32_t>();
	status.uStreamPartOffset = in.get<uint32_t>();
	status.iNumParts = in.get<int32_t>();
	auto num_slices = in.get<uint8_t>();

	auto sei_flags = in.get<uint8_t>();
	auto payload_type = in.get<int16_t>();
	int payload_size = in.get<int16_t>();

	// Exactly the buffer: a byte written past it is a heap overflow.
	std::vector<uint8_t> buffer(buffer_size);
	for (size_t i = 0; i < buffer.size() && in.size; i++)
		buffer[i] = in.data[i % in.size];
	TBuffer *stream = AL_Buffer_WrapData(buffer.data(), buffer_size, 0, nullptr, nullptr);
	auto *meta = AL_StreamMetaData_Create(16);
	AL_Buffer_AddMetaData(stream, reinterpret_cast<TMetaData *>(meta));

	TNalTypeSet types = codec ? HEVC_GetNalTypeSet() : AVC_GetNalTypeSet();
	const TRbspEncodingOps *ops = codec ? AL_GetHevcRbspWriter() : AL_GetAvcRbspWriter();
	uint32_t err = GenerateNal(ops, &types, &sel, stream, &status, 0, num_slices, bSubframe);
	if (err != 0 && err != AL_ERR_STREAM_OVERFLOW && err != AL_ERR_TOO_MANY_SLICES)
		std::abort();
	if (err != 0 && meta->uNumSection != 0)
		std::abort();
	check_sections(meta, buffer_size);

	const uint8_t *payload =
	        payload_size > 0 && size_t(payload_size) <= in.size ? in.data : nullptr;
	int index = AL_WriteSeiSection(codec, &types, stream, sei_flags & 1, payload_type, payload,
	                               payload_size, (sei_flags >> 1) % 7, sel.uHeaderSize);
	if (index >= int(meta->uNumSection))
		std::abort();
	check_sections(meta, buffer_size);
	AL_Buffer_Destroy(stream);
	return 0;
}
