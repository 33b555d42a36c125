/*
 * Turns one finished picture part into entries of the stream buffer's section list. The first part
 * of a picture gets its header units chosen, written at the buffer's start and recorded; then the
 * hardware's slice table is copied into the list, filler is appended behind the used bytes, and
 * the last part closes with an empty end-of-frame entry. Later steps read the sections recorded by
 * earlier ones, so the order matters. The same choice of header units also serves to measure the
 * largest header set, and SEI units can be added afterwards around the recorded slices.
 */
#include "src/vov/video/alcodec/lib_encode/sections.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"

static_assert(sizeof(TStreamPart) == 16, "the hardware writes 16-byte stream-part entries");

namespace {

using alcodec::param_words::kCodecHevc;
using alcodec::param_words::kNoSliceType;
// At most seven units are added for a picture: delimiter, VPS, SPS, PPS, active parameter sets,
// SEI messages and user data. HeaderUnits::add does not check the bound, so another kind of unit
// has to be counted against this value.
constexpr int kMaxHeaderUnits = 8;
// A section with none of these bits counts as a slice, which is how add_slice_sections records
// them. The sync flag is left out because the slices of an IDR carry it too.
constexpr uint32_t kNotSliceFlags = AL_SECTION_SEI_PREFIX_FLAG | AL_SECTION_END_FRAME_FLAG |
                                    AL_SECTION_CONFIG_FLAG | AL_SECTION_FILLER_FLAG |
                                    AL_SECTION_APP_FILLER_FLAG;

// Identifies the stream of a sub-frame-latency channel, whose data byte counts its slices.
constexpr uint8_t kSubframeUuid[16] = {0xb1, 0xe1, 0x67, 0xa4, 0xd9, 0xca, 0x11, 0xe7,
                                       0xb1, 0x9b, 0x00, 0x50, 0xc2, 0x49, 0x00, 0x48};

// Borrowed pointers into the stream buffer, valid as long as the buffer's data and metadata stay
// in place.
struct StreamView {
	TStreamMetaData *pMeta;
	uint8_t *pData;
	uint32_t uSize;
};

// False when the buffer has no stream record or no data; the view must not be used then.
bool view_of(TBuffer *pStream, StreamView &view)
{
	view.pMeta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(pStream, AL_META_TYPE_STREAM));
	view.pData = AL_Buffer_GetData(pStream);
	view.uSize = AL_Buffer_GetSize(pStream);
	return view.pMeta && view.pData;
}

// Turns the negative index of a full list into the error code that GenerateNal returns.
uint32_t AddSection(TStreamMetaData *pMeta, uint32_t uOffset, uint32_t uLength, int32_t iNalType,
                    int32_t iSliceType, uint32_t uFlags)
{
	if (AL_StreamMetaData_AddSection(pMeta, uOffset, uLength, uFlags, iNalType, iSliceType) < 0)
		return AL_ERR_TOO_MANY_SLICES;
	return 0;
}

// A random-access picture that is not IDR carries a positive recovery count; any other word
// means none.
bool has_recovery_point(const TEncPicStatus *pStatus)
{
	return pStatus->iRecoveryCnt > 0;
}

bool hevc_sps_has_hrd(const THevcSps *pSps)
{
	// The HRD fields count only when both enclosing presence flags are set, and either the NAL or
	// the VCL parameters are enough.
	const TVuiParam &vui = pSps->vui_param;
	return pSps->vui_parameters_present_flag && vui.hrd_parameters_present_flag &&
	       (vui.hrd_param.nal_hrd_parameters_present_flag ||
	        vui.hrd_param.vcl_hrd_parameters_present_flag);
}

// An HEVC picture timing message holds the frame-field values and the HRD delays; with neither
// it would be empty, which tells a decoder nothing and costs bytes on every picture.
bool hevc_picture_timing_has_content(const THevcSps *pSps)
{
	return (pSps->vui_parameters_present_flag &&
	        pSps->vui_param.frame_field_info_present_flag) ||
	       hevc_sps_has_hrd(pSps);
}

// The SEI messages a picture carries: the buffering period and picture timing on an IDR, the
// recovery point on other random-access pictures, the HDR values with the SPS.
uint32_t kept_sei_flags(const TRbspEncodingOps *pOps, const TNalSelection *pSel,
                        const TEncPicStatus *pStatus, bool bSpsSent)
{
	// The result is the enabled bits cut down to what this picture may carry. With all bits set
	// (0x1F), an IDR sent with its SPS keeps 0x1B, as the recovery point drops out; if the stream
	// is HEVC with neither HRD nor frame-field values, 0x18 remains.
	if (!pSel->pSeiData)
		return 0;
	uint32_t uAllowed;
	if (pStatus->ePicType == 2)
		uAllowed =
		        pStatus->bIsIDR ? AL_SEI_BP | AL_SEI_PT : AL_SEI_BP | AL_SEI_PT | AL_SEI_RP;
	else
		uAllowed = has_recovery_point(pStatus) ? AL_SEI_PT | AL_SEI_RP : AL_SEI_PT;
	if (bSpsSent)
		uAllowed |= AL_SEI_MDCV | AL_SEI_CLL;
	uint32_t uKept = pSel->uSeiFlags & uAllowed;
	// An HEVC buffering period belongs to HRD parameters; without them it carries no delay and
	// decoders refuse it.
	if (pOps->getCodec() == kCodecHevc && !hevc_sps_has_hrd(&pSel->pSps->HevcSPS))
		uKept &= ~AL_SEI_BP;
	if (pOps->getCodec() == kCodecHevc &&
	    !hevc_picture_timing_has_content(&pSel->pSps->HevcSPS))
		uKept &= ~AL_SEI_PT;
	return uKept;
}

// The SEI units in nals point at the parameter members of this same object, so it must not be
// copied or moved once filled, and must live until the units are written. Entries from count on
// are uninitialised.
struct HeaderUnits {
	TNalUnit nals[kMaxHeaderUnits];
	uint32_t flags[kMaxHeaderUnits];
	int count = 0;
	TSeiMessagesParam sei{};
	TActiveParameterSetsParam activeSets{};
	TUserDataParam userData{};

	void add(const TNalUnit &nal, uint32_t uFlags)
	{
		nals[count] = nal;
		flags[count] = uFlags;
		count++;
	}
};

// The order of the calls is the order in the stream: the delimiter opens the access unit, and the
// parameter sets come before the SEI messages that depend on them.
void choose_header_units(HeaderUnits &units, const TRbspEncodingOps *pOps,
                         const TNalTypeSet *pTypes, const TNalSelection *pSel,
                         const TEncPicStatus *pStatus, int iLayerId, int iNumSlices,
                         bool bSubframeLatency)
{
	uint32_t uTempId = pStatus->uTempId;
	uint32_t uLayerId = uint32_t(iLayerId);
	if (pSel->bMustWriteAud)
		units.add(AL_CreateAud(pTypes->audType, pStatus->ePicType, uTempId),
		          AL_SECTION_CONFIG_FLAG);
	// A decoder may start at a recovery point as well as at an IDR, so both get the parameter sets
	// again.
	bool bSpsSent = pStatus->bIsIDR || has_recovery_point(pStatus);
	if (bSpsSent) {
		// The VPS covers the whole stream and goes out with the base layer; a codec without a VPS
		// writer skips it.
		if (iLayerId == 0 && pOps->writeVps)
			units.add(AL_CreateVps(pSel->pVps, uTempId), AL_SECTION_CONFIG_FLAG);
		units.add(AL_CreateSps(pTypes->spsType, pSel->pSps, uLayerId, uTempId),
		          AL_SECTION_CONFIG_FLAG);
	}
	if (bSpsSent || pSel->bPpsChanged)
		units.add(AL_CreatePps(pTypes->ppsType, pSel->pPps, uLayerId, uTempId),
		          AL_SECTION_CONFIG_FLAG);

	uint32_t uSeiFlags = kept_sei_flags(pOps, pSel, pStatus, bSpsSent);
	// HEVC wants the active parameter sets message ahead of the other SEI messages, so it is added
	// first, and just for the timing messages that are read against the SPS.
	if ((uSeiFlags & (AL_SEI_BP | AL_SEI_PT)) && pOps->writeSeiActiveParameterSets) {
		units.activeSets = {pSel->pSps, pSel->pVps};
		units.add(AL_CreateActiveParameterSetsSei(pTypes->seiPrefixType, &units.activeSets,
		                                          uTempId),
		          AL_SECTION_SEI_PREFIX_FLAG);
	}
	if (uSeiFlags) {
		const TSeiData *pSei = pSel->pSeiData;
		units.sei = {pSel->pSps,
		             pSei->uInitialCpbRemovalDelay,
		             pSei->uCpbRemovalDelay,
		             uSeiFlags,
		             pStatus,
		             &pSei->tHDRSEIs};
		units.add(AL_CreateSei(pTypes->seiPrefixType, &units.sei, uTempId),
		          AL_SECTION_SEI_PREFIX_FLAG);
	}
	if (bSubframeLatency) {
		std::memcpy(units.userData.uuid, kSubframeUuid, sizeof kSubframeUuid);
		// The count travels in one byte, which holds values up to 255.
		units.userData.uData = uint8_t(iNumSlices);
		units.add(AL_CreateUserDataSei(pTypes->seiPrefixType, &units.userData, uTempId),
		          AL_SECTION_SEI_PREFIX_FLAG);
	}
	// Header bytes differ between the codecs, so the type set's generator fills them from the
	// descriptors before anything is written.
	for (int i = 0; i < units.count; i++) {
		TNalUnit &nal = units.nals[i];
		pTypes->generateNalHeader(&nal.header, nal.uNalType, nal.uNalRefIdc, nal.uLayerId,
		                          nal.uTempId);
	}
}

uint32_t write_header_units(const StreamView &view, const HeaderUnits &units,
                            const TRbspEncodingOps *pOps, uint32_t uHeaderSize)
{
	// Stopping at the header area keeps these units out of the room for later prefix SEI, even
	// when the buffer itself has space.
	int iCapacity = int(std::min(uHeaderSize, view.uSize));
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, view.pData, iCapacity);
	for (int i = 0; i < units.count; i++) {
		// Taken before the unit is written, so it marks the unit's first byte: after a first unit
		// of 7 bytes, the second section starts at 7.
		uint32_t uOffset = uint32_t(bs.iBitCount / 8);
		int iSize = GenerateNalUnit(pOps, &bs, iCapacity, &units.nals[i]);
		if (iSize < 0)
			return AL_ERR_STREAM_OVERFLOW;
		uint32_t uErr =
		        AddSection(view.pMeta, uOffset, uint32_t(iSize),
		                   int32_t(units.nals[i].uNalType), kNoSliceType, units.flags[i]);
		if (uErr)
			return uErr;
	}
	return 0;
}

// The hardware's table is checked against the buffer before a reader trusts its ranges.
uint32_t add_slice_sections(const StreamView &view, const TEncPicStatus *pStatus)
{
	// Computed in 64 bits so that a large offset or count cannot wrap past the check. A table at
	// 4000 with 8 parts ends at 4128, which must not exceed the buffer size.
	int64_t iTableEnd = int64_t(pStatus->uStreamPartOffset) +
	                    int64_t(sizeof(TStreamPart)) * int64_t(pStatus->iNumParts);
	if (pStatus->iNumParts < 0 || iTableEnd > int64_t(view.uSize))
		return AL_ERR_STREAM_OVERFLOW;
	for (int i = 0; i < pStatus->iNumParts; i++) {
		TStreamPart part;
		// Copied out because the table lies in a byte buffer at an offset that need not suit the
		// struct's alignment.
		std::memcpy(&part,
		            view.pData + pStatus->uStreamPartOffset + sizeof part * size_t(i),
		            sizeof part);
		if (part.iOffset < 0 || part.iSize < 0 ||
		    int64_t(part.iOffset) + part.iSize > int64_t(view.uSize))
			return AL_ERR_STREAM_OVERFLOW;
		// Flags of 0 mark the section as a slice for prefix_sei_window.
		uint32_t uErr = AddSection(view.pMeta, uint32_t(part.iOffset), uint32_t(part.iSize),
		                           part.iNalType, part.iSliceType, 0);
		if (uErr)
			return uErr;
	}
	return 0;
}

// A request of 100 bytes with 6 bytes of start code and header gets 93 payload bytes and the stop
// byte. A request of 0, possible at the end of a sub-frame-latency picture, still gives a unit of
// start code, header and stop byte.
uint32_t add_filler(const StreamView &view, const TRbspEncodingOps *pOps, const TNalTypeSet *pTypes,
                    const TNalSelection *pSel, const TEncPicStatus *pStatus, bool bSubframeLatency)
{
	int iRequested = std::max(pStatus->iFiller, 0);
	// A sub-frame-latency picture always ends with a filler unit, however small.
	bool bWanted = (pSel->eFillerMode != AL_FILLER_DISABLE && iRequested > 0) ||
	               (bSubframeLatency && pStatus->bIsLastSlice);
	if (!bWanted)
		return 0;
	// The end of the used bytes comes from the stream record, so the slices must be recorded
	// before this call.
	uint32_t uEnd = AL_StreamMetaData_GetUnusedStreamPart(view.pMeta);
	TNalHeader header;
	pTypes->generateNalHeader(&header, pTypes->fdType, 0, 0, pStatus->uTempId);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, view.pData, int32_t(view.uSize));
	// The writer spans the whole buffer and skips to the free part, so its limit stays the
	// buffer's end.
	AL_BitStreamLite_SkipBits(&bs, int(8 * uEnd));
	bool bAppFiller = pSel->eFillerMode == AL_FILLER_APP;
	int iWritten = WriteFillerData(&bs, pOps->getCodec(), pTypes->fdType, &header, iRequested,
	                               bAppFiller);
	if (iWritten < iRequested)
		std::printf(
		        "[WARNING] Filler data (%i) doesn't fit in the current buffer. Clip it to "
		        "%i !\n",
		        iRequested, iWritten);
	// No room even for an empty unit is not an error: the picture goes on without filler.
	if (iWritten == 0)
		return 0;
	return AddSection(view.pMeta, uEnd, uint32_t(iWritten), int32_t(pTypes->fdType),
	                  kNoSliceType,
	                  bAppFiller ? AL_SECTION_APP_FILLER_FLAG : AL_SECTION_FILLER_FLAG);
}

uint32_t add_sections(const StreamView &view, const TRbspEncodingOps *pOps,
                      const TNalTypeSet *pTypes, const TNalSelection *pSel,
                      const TEncPicStatus *pStatus, int iLayerId, int iNumSlices,
                      bool bSubframeLatency)
{
	// Later parts of the same picture carry slices without a new header set.
	if (pStatus->bIsFirstSlice) {
		HeaderUnits units;
		choose_header_units(units, pOps, pTypes, pSel, pStatus, iLayerId, iNumSlices,
		                    bSubframeLatency);
		if (uint32_t uErr = write_header_units(view, units, pOps, pSel->uHeaderSize))
			return uErr;
	}
	if (uint32_t uErr = add_slice_sections(view, pStatus))
		return uErr;
	if (uint32_t uErr = add_filler(view, pOps, pTypes, pSel, pStatus, bSubframeLatency))
		return uErr;
	// The marker covers no bytes and has no NAL type, hence length 0 and type -1.
	if (pStatus->bIsLastSlice)
		return AddSection(view.pMeta, 0, 0, -1, kNoSliceType, AL_SECTION_END_FRAME_FLAG);
	return 0;
}

// Where a prefix SEI may go: after the last prefix SEI or at the start of the room behind the
// header area, up to the room's end and never into the first slice, whose header the hardware
// may have put in front of its data.
bool prefix_sei_window(const StreamView &view, uint32_t uHeaderSize, uint32_t &uOffset,
                       uint32_t &uEnd)
{
	// With a header area of 256 and no SEI yet, the window is 256 to 512. If the header units end
	// with an SEI at byte 90, it begins at 90 instead, and a first slice at 480 moves its end to
	// 480.
	const TStreamMetaData *pMeta = view.pMeta;
	bool bHasSei = false;
	uOffset = uHeaderSize;
	uint64_t uRoomEnd =
	        std::min<uint64_t>(uint64_t(uHeaderSize) + AL_PREFIX_SEI_ROOM, view.uSize);
	bool bSliceSeen = false;
	for (uint16_t i = 0; i < pMeta->uNumSection; i++) {
		const TStreamSection &section = pMeta->pSections[i];
		// The list takes each prefix SEI right after the parameter sets, so the latest
		// one's bytes are the furthest, not the last listed.
		if (section.uFlags & AL_SECTION_SEI_PREFIX_FLAG) {
			// This local uEnd hides the output parameter of the same name, which is set at the end
			// on success.
			uint32_t uEnd = section.uOffset + section.uLength;
			// The first SEI found replaces the default start even when it ends lower; later ones
			// can just move the start up.
			uOffset = bHasSei ? std::max(uOffset, uEnd) : uEnd;
			bHasSei = true;
		}
		if (!bSliceSeen && !(section.uFlags & kNotSliceFlags)) {
			uRoomEnd = std::min<uint64_t>(uRoomEnd, section.uOffset);
			bSliceSeen = true;
		}
	}
	if (uOffset >= uRoomEnd)
		return false;
	uEnd = uint32_t(uRoomEnd);
	return true;
}

} // namespace

extern "C" {

// Reaches the sections present at the time of the call; those added later do not get the flags.
void AddFlagsToAllSections(TStreamMetaData *pMetaData, uint32_t uFlags)
{
	for (uint16_t i = 0; i < pMetaData->uNumSection; i++)
		pMetaData->pSections[i].uFlags |= uFlags;
}

int AL_GetMaxHeaderSetSize(const TRbspEncodingOps *pOps, const TNalTypeSet *pTypes,
                           const TNalSelection *pSel, int iLayerId, int iNumSlices,
                           uint8_t bSubframeLatency)
{
	// Two made-up pictures stand for the cases that send parameter sets: the IDR has no recovery
	// point message, while the other picture can have one, so either set may be the larger.
	TEncPicStatus idr{};
	idr.ePicType = 2;
	idr.bIsIDR = 1;
	TEncPicStatus recovery{};
	recovery.ePicType = 2;
	recovery.iRecoveryCnt = 1;
	int iMax = 0;
	for (const TEncPicStatus *pStatus : {&idr, &recovery}) {
		HeaderUnits units;
		choose_header_units(units, pOps, pTypes, pSel, pStatus, iLayerId, iNumSlices,
		                    bSubframeLatency != 0);
		// The units are really written, into a scratch buffer, so escaping and start codes are
		// part of the measured size. The whole set has to fit in it.
		uint8_t scratch[AL_MAX_RBSP_SIZE];
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, scratch, sizeof scratch);
		for (int i = 0; i < units.count; i++)
			if (GenerateNalUnit(pOps, &bs, AL_MAX_RBSP_SIZE, &units.nals[i]) < 0)
				return -1;
		iMax = std::max(iMax, bs.iBitCount / 8);
	}
	return iMax;
}

uint32_t GenerateNal(const TRbspEncodingOps *pOps, const TNalTypeSet *pTypes,
                     const TNalSelection *pSel, TBuffer *pStream, const TEncPicStatus *pStatus,
                     int iLayerId, int iNumSlices, uint8_t bSubframeLatency)
{
	StreamView view;
	if (!view_of(pStream, view))
		return AL_ERR_STREAM_OVERFLOW;
	// Kept so that a failure can cut the list back to its old length. Bytes already written stay
	// in the buffer, but no section refers to them.
	uint16_t uFirstSection = view.pMeta->uNumSection;
	uint32_t uErr = add_sections(view, pOps, pTypes, pSel, pStatus, iLayerId, iNumSlices,
	                             bSubframeLatency != 0);
	if (uErr) {
		// A reader must not meet half a picture part.
		view.pMeta->uNumSection = uFirstSection;
		return uErr;
	}
	// Done after the end-of-frame marker is added, so that the marker is flagged along with the
	// slices and headers.
	if (pStatus->bIsIDR)
		AddFlagsToAllSections(view.pMeta, AL_SECTION_SYNC_FLAG);
	return 0;
}

int AL_WriteSeiSection(int iCodec, const TNalTypeSet *pTypes, TBuffer *pStream, uint8_t bPrefix,
                       int iPayloadType, const uint8_t *pPayload, int iPayloadSize,
                       uint32_t uTempId, uint32_t uHeaderSize)
{
	StreamView view;
	// An empty payload may come with a NULL pointer, since no byte of it is read.
	if (iPayloadType < 0 || iPayloadSize < 0 || (!pPayload && iPayloadSize > 0) ||
	    !view_of(pStream, view))
		return -1;
	uint32_t uOffset, uEnd;
	if (bPrefix) {
		if (!prefix_sei_window(view, uHeaderSize, uOffset, uEnd))
			return -1;
	} else {
		// A suffix SEI goes behind the last used byte and may take up to 256 bytes there, or less
		// when the buffer ends sooner.
		uOffset = AL_StreamMetaData_GetUnusedStreamPart(view.pMeta);
		if (uOffset >= view.uSize)
			return -1;
		uEnd = uint32_t(
		        std::min<uint64_t>(uint64_t(uOffset) + AL_PREFIX_SEI_ROOM, view.uSize));
	}
	uint32_t uNalType = bPrefix ? pTypes->seiPrefixType : pTypes->seiSuffixType;
	TExternalSeiParam sei{pPayload, iPayloadType, iPayloadSize};
	TNalUnit nal = AL_CreateExternalSei(uNalType, &sei, uTempId);
	pTypes->generateNalHeader(&nal.header, nal.uNalType, nal.uNalRefIdc, nal.uLayerId,
	                          nal.uTempId);
	int iCapacity = int(uEnd - uOffset);
	TBitStreamLite bs;
	// The writer starts at the window, so its positions are relative to uOffset, and the section
	// is recorded with uOffset itself.
	AL_BitStreamLite_Init(&bs, view.pData + uOffset, iCapacity);
	const TRbspEncodingOps *pOps =
	        iCodec == kCodecHevc ? AL_GetHevcRbspWriter() : AL_GetAvcRbspWriter();
	int iSize = GenerateNalUnit(pOps, &bs, iCapacity, &nal);
	// A unit that did not fit may have left bytes in the window, but it gets no section, so the
	// list still describes the old stream.
	if (iSize < 0)
		return -1;
	return AL_StreamMetaData_AddSeiSection(view.pMeta, bPrefix, uOffset, uint32_t(iSize),
	                                       int32_t(uNalType));
}
}
