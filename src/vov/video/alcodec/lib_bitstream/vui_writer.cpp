/*
 * Codes a leading run of VUI fields and the entries of a scaling list into the bit stream. In the
 * VUI part each presence flag goes out before the fields it governs, because a decoder uses it to
 * decide what to parse next. Neither function aligns or closes the stream; that is left to the
 * caller.
 */
#include "src/vov/video/alcodec/lib_bitstream/vui_writer.h"

namespace alcodec {

void write_vui_up_to_chroma_loc(TBitStreamLite *pBS, const TVuiParam *pVui)
{
	constexpr uint8_t kExtendedSar = 255;
	AL_BitStreamLite_PutU(pBS, 1, pVui->aspect_ratio_info_present_flag);
	if (pVui->aspect_ratio_info_present_flag) {
		AL_BitStreamLite_PutU(pBS, 8, pVui->aspect_ratio_idc);
		// The explicit width and height follow only this one ratio code; written after another
		// code they would shift everything the decoder reads next.
		if (pVui->aspect_ratio_idc == kExtendedSar) {
			AL_BitStreamLite_PutU(pBS, 16, pVui->sar_width);
			AL_BitStreamLite_PutU(pBS, 16, pVui->sar_height);
		}
	}
	AL_BitStreamLite_PutU(pBS, 1, pVui->overscan_info_present_flag);
	if (pVui->overscan_info_present_flag)
		AL_BitStreamLite_PutU(pBS, 1, pVui->overscan_appropriate_flag);
	AL_BitStreamLite_PutU(pBS, 1, pVui->video_signal_type_present_flag);
	if (pVui->video_signal_type_present_flag) {
		AL_BitStreamLite_PutU(pBS, 3, pVui->video_format);
		AL_BitStreamLite_PutU(pBS, 1, pVui->video_full_range_flag);
		AL_BitStreamLite_PutU(pBS, 1, pVui->colour_description_present_flag);
		if (pVui->colour_description_present_flag) {
			AL_BitStreamLite_PutU(pBS, 8, pVui->colour_primaries);
			AL_BitStreamLite_PutU(pBS, 8, pVui->transfer_characteristics);
			AL_BitStreamLite_PutU(pBS, 8, pVui->matrix_coefficients);
		}
	}
	AL_BitStreamLite_PutU(pBS, 1, pVui->chroma_loc_info_present_flag);
	if (pVui->chroma_loc_info_present_flag) {
		AL_BitStreamLite_PutUE(pBS, pVui->chroma_sample_loc_type_top_field);
		AL_BitStreamLite_PutUE(pBS, pVui->chroma_sample_loc_type_bottom_field);
	}
}

} // namespace alcodec

namespace alcodec {

void write_scaling_deltas(TBitStreamLite *pBS, const uint8_t *pList, const uint8_t *pScan,
                          int iCount, int iStart)
{
	int iLast = iStart;
	for (int i = 0; i < iCount; i++) {
		int iValue = pList[pScan[i]];
		// List values are bytes, so with a start in 0..255 the difference stays within -255..255
		// and one fold is enough. From 8 to 200 is 192, sent as -64; the decoder gets (8 - 64) mod
		// 256 = 200.
		int iDelta = iValue - iLast;
		if (iDelta > 127)
			iDelta -= 256;
		if (iDelta < -128)
			iDelta += 256;
		AL_BitStreamLite_PutSE(pBS, iDelta);
		// The delta that leads to 0 has to go out before the return, as it is what tells the
		// decoder to stop.
		if (iValue == 0)
			return;
		iLast = iValue;
	}
}

} // namespace alcodec
