/*
 * Describes NAL units and serialises them. A creator pairs a payload writer with a pointer to its
 * parameters; GenerateNalUnit later runs that writer into a temporary buffer and passes the
 * finished payload to WriteNal, which appends it to the stream. Parameters are referenced, not
 * copied, so they must stay valid and unchanged until the unit has been generated.
 */
#include "src/vov/video/alcodec/lib_encode/nal_unit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"

namespace {

// The header is left zeroed: it has to be filled in from the stored type and ids before
// GenerateNalUnit, which passes it on as it stands.
TNalUnit make_unit(AL_FWriteRbsp write, const void *pParam, uint32_t uNalType, uint32_t uNalRefIdc,
                   uint32_t uLayerId, uint32_t uTempId)
{
	TNalUnit nal{};
	nal.Write = write;
	nal.pParam = pParam;
	nal.uNalType = uNalType;
	nal.uNalRefIdc = uNalRefIdc;
	nal.uLayerId = uLayerId;
	nal.uTempId = uTempId;
	return nal;
}

// The picture type is carried in the pointer value itself, so there is no object behind pParam and
// it must not be dereferenced.
void write_aud(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam, int)
{
	pOps->writeAUD(pBS, int(reinterpret_cast<intptr_t>(pParam)));
}

void write_vps(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam, int)
{
	pOps->writeVps(pBS, static_cast<const THevcVps *>(pParam));
}

// The only writer here that uses the layer id, which GenerateNalUnit takes from the unit.
void write_sps(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam, int iLayerId)
{
	pOps->writeSps(pBS, static_cast<const AL_TSps *>(pParam), iLayerId);
}

void write_pps(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam, int)
{
	pOps->writePps(pBS, static_cast<const AL_TPps *>(pParam));
}

void write_active_parameter_sets(const TRbspEncodingOps *pOps, TBitStreamLite *pBS,
                                 const void *pParam, int)
{
	auto *pSets = static_cast<const TActiveParameterSetsParam *>(pParam);
	pOps->writeSeiActiveParameterSets(pBS, pSets->pVps, pSets->pSps);
}

void write_user_data(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam, int)
{
	auto *pUserData = static_cast<const TUserDataParam *>(pParam);
	pOps->writeSeiUserDataUnregistered(pBS, pUserData->uuid, pUserData->uData);
}

// Copies a payload supplied ready-made, after a header giving its type and size, and closes the
// RBSP itself.
void write_external_sei(const TRbspEncodingOps *, TBitStreamLite *pBS, const void *pParam, int)
{
	auto *pSei = static_cast<const TExternalSeiParam *>(pParam);
	AL_RbspEncoding_WriteSEIHeader(pBS, uint32_t(pSei->iPayloadType),
	                               uint32_t(pSei->iPayloadSize));
	// A payload larger than the room left is not skipped over: its bit count could pass 31
	// bits.
	if (int64_t(8) * pSei->iPayloadSize > int64_t(pBS->iMaxBits) - pBS->iBitCount) {
		// The flag makes GenerateNalUnit drop the whole unit and return -1.
		pBS->isOverflow = 1;
		return;
	}
	// Taken before the skip, which moves the current position past the payload.
	uint8_t *pDst = AL_BitStreamLite_GetCurData(pBS);
	AL_BitStreamLite_SkipBits(pBS, 8 * pSei->iPayloadSize);
	// An empty payload copies nothing, so its pointer is not used.
	if (!pBS->isOverflow && pSei->iPayloadSize > 0)
		std::memcpy(pDst, pSei->pPayload, size_t(pSei->iPayloadSize));
	AL_RbspEncoding_CloseRbsp(pBS);
}

} // namespace

extern "C" {

TNalUnit AL_CreateAud(uint32_t uNalType, int iPicType, uint32_t uTempId)
{
	// Units other than SPS and PPS get reference idc 0; the HEVC header generator ignores the
	// value.
	return make_unit(write_aud, reinterpret_cast<const void *>(intptr_t(iPicType)), uNalType, 0,
	                 0, uTempId);
}

TNalUnit AL_CreateVps(const THevcVps *pVps, uint32_t uTempId)
{
	return make_unit(write_vps, pVps, AL_HEVC_NUT_VPS, 0, 0, uTempId);
}

TNalUnit AL_CreateSps(uint32_t uNalType, const AL_TSps *pSps, uint32_t uLayerId, uint32_t uTempId)
{
	// Reference idc 1, as H.264 requires a non-zero value for parameter sets; the PPS below does
	// the same.
	return make_unit(write_sps, pSps, uNalType, 1, uLayerId, uTempId);
}

TNalUnit AL_CreatePps(uint32_t uNalType, const AL_TPps *pPps, uint32_t uLayerId, uint32_t uTempId)
{
	return make_unit(write_pps, pPps, uNalType, 1, uLayerId, uTempId);
}

TNalUnit AL_CreateActiveParameterSetsSei(uint32_t uNalType, const TActiveParameterSetsParam *pParam,
                                         uint32_t uTempId)
{
	return make_unit(write_active_parameter_sets, pParam, uNalType, 0, 0, uTempId);
}

TNalUnit AL_CreateSei(uint32_t uNalType, const TSeiMessagesParam *pParam, uint32_t uTempId)
{
	return make_unit(AL_WriteSeiMessages, pParam, uNalType, 0, 0, uTempId);
}

TNalUnit AL_CreateUserDataSei(uint32_t uNalType, const TUserDataParam *pParam, uint32_t uTempId)
{
	return make_unit(write_user_data, pParam, uNalType, 0, 0, uTempId);
}

TNalUnit AL_CreateExternalSei(uint32_t uNalType, const TExternalSeiParam *pParam, uint32_t uTempId)
{
	return make_unit(write_external_sei, pParam, uNalType, 0, 0, uTempId);
}

// Puts the messages chosen by uFlags into one unit, with a single RBSP close after the last. The
// buffering period goes first, as H.264 requires when it is present. Fields are needed only for
// the flags that use them: the picture status for recovery point and picture timing, pHdrSEIs for
// the two HDR messages.
void AL_WriteSeiMessages(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam, int)
{
	auto *pSei = static_cast<const TSeiMessagesParam *>(pParam);
	const TEncPicStatus *pStatus = pSei->pPicStatus;
	uint32_t uFlags = pSei->uFlags;
	// A codec without a message's writer leaves it out rather than the whole unit.
	if ((uFlags & AL_SEI_BP) && pOps->writeSeiBufferingPeriod)
		pOps->writeSeiBufferingPeriod(pBS, pSei->pSps, pSei->uInitialCpbRemovalDelay, 0);
	// A negative count is written as 0.
	if ((uFlags & AL_SEI_RP) && pOps->writeSeiRecoveryPoint)
		pOps->writeSeiRecoveryPoint(pBS, std::max(pStatus->iRecoveryCnt, 0));
	if ((uFlags & AL_SEI_PT) && pOps->writeSeiPictureTiming)
		pOps->writeSeiPictureTiming(pBS, pSei->pSps, pSei->uCpbRemovalDelay,
		                            uint32_t(pStatus->iDpbOutputDelay),
		                            int(pStatus->uPicStruct));
	if ((uFlags & AL_SEI_MDCV) && pOps->writeSeiMasteringDisplayColourVolume)
		pOps->writeSeiMasteringDisplayColourVolume(pBS, &pSei->pHdrSEIs->tMDCV);
	if ((uFlags & AL_SEI_CLL) && pOps->writeSeiContentLightLevel)
		pOps->writeSeiContentLightLevel(pBS, &pSei->pHdrSEIs->tCLL);
	AL_RbspEncoding_CloseRbsp(pBS);
}

// Returns the number of bytes added to the stream, or -1 if the payload or the stream overflows.
int GenerateNalUnit(const TRbspEncodingOps *pOps, TBitStreamLite *pStream, int iCapacity,
                    const TNalUnit *pNal)
{
	uint8_t rbsp[AL_MAX_RBSP_SIZE];
	TBitStreamLite bs;
	// The payload is limited by the smaller of the caller's capacity and the local buffer; a
	// negative capacity becomes 0.
	AL_BitStreamLite_Init(&bs, rbsp, std::clamp(iCapacity, 0, AL_MAX_RBSP_SIZE));
	pNal->Write(pOps, &bs, pNal->pParam, int(pNal->uLayerId));
	// Checked before WriteNal, so a payload that does not fit leaves the output stream untouched.
	if (bs.isOverflow || bs.iBitCount < 0)
		return -1;
	// The size is measured as the stream's growth, since WriteNal can add bytes beyond the
	// payload, such as the header. Whole-byte division relies on the stream being byte-aligned
	// between units.
	int iStart = pStream->iBitCount / 8;
	WriteNal(pStream, pOps->getCodec(), pNal->uNalType, &pNal->header, rbsp, bs.iBitCount);
	// Unlike a payload failure, this one is found after WriteNal has worked on the stream, so its
	// contents past the starting point are not a usable unit.
	if (pStream->isOverflow)
		return -1;
	return pStream->iBitCount / 8 - iStart;
}
}
