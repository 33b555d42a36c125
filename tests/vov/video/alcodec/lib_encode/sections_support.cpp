#include "tests/vov/video/alcodec/lib_encode/sections_support.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "tests/vov/video/alcodec/support/param_sets_support.h"

namespace alcodec_test {

namespace {

constexpr int kNumRef = 1;
constexpr uint16_t kMaxSections = 404;
constexpr uint32_t kHeaderFlags = AL_SECTION_CONFIG_FLAG | AL_SECTION_SEI_PREFIX_FLAG;

// What a decoder takes out of a unit's payload (H.264 7.3.1, H.265 7.3.1.1).
Bytes unescape(const uint8_t *data, size_t size)
{
	Bytes rbsp;
	int zeros = 0;
	for (size_t i = 0; i < size; i++) {
		if (zeros >= 2 && data[i] == 0x03) {
			zeros = 0;
			continue;
		}
		rbsp.push_back(data[i]);
		zeros = data[i] == 0 ? zeros + 1 : 0;
	}
	return rbsp;
}

} // namespace

Picture::Picture(int codec_, uint32_t size, uint32_t header_size)
        : codec(codec_), header_size_(header_size)
{
	if (codec == kAvc) {
		settings = avc_settings(AL_PROFILE_AVC_HIGH);
		const TRCParam &rc = settings.tChParam[0].tRCParam;
		auto cpb = uint32_t(uint64_t(rc.uCPBSize) * rc.uMaxBitRate / 90000);
		AL_AVC_GenerateSPS(&sps.AvcSPS, &settings, kNumRef, cpb);
		AL_AVC_GeneratePPS(&pps.AvcPPS, &settings, kNumRef, &sps.AvcSPS);
		types = AVC_GetNalTypeSet();
		ops = AL_GetAvcRbspWriter();
	} else {
		settings = hevc_settings(AL_PROFILE_HEVC_MAIN);
		const TEncChanParam *ch = &settings.tChParam[0];
		AL_HEVC_GenerateVPS(&vps, ch, kNumRef);
		AL_HEVC_GenerateSPS(&sps.HevcSPS, &settings, ch, kNumRef, 0, 0);
		AL_HEVC_GeneratePPS(&pps.HevcPPS, &settings, ch, kNumRef, 0);
		types = HEVC_GetNalTypeSet();
		ops = AL_GetHevcRbspWriter();
	}
	sel.pVps = &vps;
	sel.pSps = &sps;
	sel.pPps = &pps;
	sei.uInitialCpbRemovalDelay = settings.tChParam[0].tRCParam.uInitialRemDelay;
	sel.pSeiData = &sei;
	sel.uHeaderSize = header_size;
	status.ePicType = 1;
	status.bIsFirstSlice = 1;
	status.bIsLastSlice = 1;
	uint32_t hw = header_size + AL_PREFIX_SEI_ROOM;
	parts_ = {{int32_t(hw), 40, 1, 0}, {int32_t(hw + 40), 30, 1, 0}};
	lay_out(size);
}

Picture::~Picture()
{
	AL_Buffer_Destroy(buffer_);
}

void Picture::lay_out(uint32_t size)
{
	if (buffer_)
		AL_Buffer_Destroy(buffer_);
	data_.assign(size, 0xEE);
	for (const TStreamPart &part : parts_) {
		for (int32_t i = 0; i < part.iSize && uint32_t(part.iOffset + i) < size; i++)
			data_[size_t(part.iOffset + i)] = i < 2    ? 0
			                                  : i == 2 ? 1
			                                           : uint8_t(0x40 | i);
	}
	status.iNumParts = int32_t(parts_.size());
	status.uStreamPartOffset = size - uint32_t(sizeof(TStreamPart) * parts_.size());
	std::memcpy(&data_[status.uStreamPartOffset], parts_.data(),
	            sizeof(TStreamPart) * parts_.size());
	buffer_ = AL_Buffer_WrapData(data_.data(), size, 0, nullptr, nullptr);
	AL_Buffer_AddMetaData(
	        buffer_, reinterpret_cast<TMetaData *>(AL_StreamMetaData_Create(kMaxSections)));
}

void Picture::resize(uint32_t size)
{
	lay_out(size);
}

void Picture::set_part(int index, const TStreamPart &part)
{
	parts_[size_t(index)] = part;
	std::memcpy(&data_[status.uStreamPartOffset + sizeof part * size_t(index)], &part,
	            sizeof part);
}

uint32_t Picture::generate()
{
	return GenerateNal(ops, &types, &sel, buffer_, &status, layer, num_slices, subframe);
}

TStreamMetaData *Picture::meta() const
{
	return reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(buffer_, AL_META_TYPE_STREAM));
}

uint32_t Picture::slices_end() const
{
	return uint32_t(parts_.back().iOffset + parts_.back().iSize);
}

uint32_t Picture::header_end() const
{
	uint32_t end = 0;
	const TStreamMetaData *m = meta();
	for (uint16_t i = 0; i < m->uNumSection; i++)
		if (m->pSections[i].uFlags & kHeaderFlags)
			end = std::max(end, m->pSections[i].uOffset + m->pSections[i].uLength);
	return end;
}

Bytes Picture::slice_bytes() const
{
	return Bytes(data_.begin() + parts_.front().iOffset, data_.begin() + slices_end());
}

Bytes Picture::section_bytes(int index) const
{
	const TStreamSection &s = meta()->pSections[index];
	return Bytes(data_.begin() + s.uOffset, data_.begin() + s.uOffset + s.uLength);
}

Bytes Picture::rbsp(int index) const
{
	Bytes unit = section_bytes(index);
	size_t start = unit.size() > 3 && unit[2] == 1 ? 3 : 4;
	size_t header = codec == kAvc ? 1 : 2;
	size_t skip = std::min(unit.size(), start + header);
	return unescape(unit.data() + skip, unit.size() - skip);
}

int Picture::last_section_of(uint32_t flags) const
{
	return AL_StreamMetaData_GetLastSectionOfFlag(meta(), flags);
}

std::vector<SeiMessageTrace> Picture::trace_sei(int index) const
{
	auto sps_rbsp = rbsp_of([&](TBitStreamLite *bs) { ops->writeSps(bs, &sps, layer); });
	if (codec == kAvc)
		return trace_avc_sei(rbsp(index), trace_avc_sps(sps_rbsp));
	auto vps_rbsp = rbsp_of([&](TBitStreamLite *bs) { ops->writeVps(bs, &vps); });
	return trace_hevc_sei(rbsp(index), trace_hevc_vps(vps_rbsp), trace_hevc_sps(sps_rbsp));
}

} // namespace alcodec_test
