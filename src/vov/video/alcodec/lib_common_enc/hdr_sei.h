/* The HDR values a channel carries in its SEI messages, each with a flag saying it was set. */
#ifndef ZERCAM_ALCODEC_HDR_SEI_H
#define ZERCAM_ALCODEC_HDR_SEI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	uint16_t x;
	uint16_t y;
} TChromaCoordinates;

/* In the units of the mastering display SEI message. */
typedef struct {
	TChromaCoordinates display_primaries[3];
	TChromaCoordinates white_point;
	uint32_t max_display_mastering_luminance;
	uint32_t min_display_mastering_luminance;
} TMasteringDisplayColourVolume;

typedef struct {
	uint16_t max_content_light_level;
	uint16_t max_pic_average_light_level;
} TContentLightLevel;

typedef struct {
	uint8_t bHasMDCV;
	TMasteringDisplayColourVolume tMDCV;
	uint8_t bHasCLL;
	TContentLightLevel tCLL;
} THDRSEIs;

/* Marks both values as not set. */
void ResetHdrSeiRecord(THDRSEIs *pHdrSeis);

#ifdef __cplusplus
}
#endif

#endif
