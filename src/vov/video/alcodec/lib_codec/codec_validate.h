// The codec API's checks of a channel's block before the encoder sees it: the picture size,
// profile, level and format it takes, then the rate-control, GOP and settings checks. Clamps
// change the block; a refusal prints its line and "ValidateParam failed".
#pragma once

#include "al_codec.h"

bool AL_Codec_ValidateParam(AL_CodecParam *pParam);
