// Bits and values of the encoder's parameter and command words that several of its parts read:
// stated once, so a part that tests a bit tests the same bit as the part that set it.
#pragma once

#include <cstdint>

namespace alcodec::param_words {

// AL_CODEC_* of al_enc_settings.h, signed as the codec numbers the parts compare them with.
inline constexpr int32_t kCodecAvc = 0;
inline constexpr int32_t kCodecHevc = 1;
inline constexpr int32_t kCodecJpeg = 4;

// The GOP mode word.
inline constexpr uint32_t kGopDefault = 1u << 1;
inline constexpr uint32_t kGopPyramidal = 1u << 2;

// The channel's tool word.
inline constexpr uint32_t kToolWpp = 1u << 0;
inline constexpr uint32_t kToolTiles = 1u << 1;
inline constexpr uint32_t kToolLoopFilter = 1u << 2;
inline constexpr uint32_t kToolScalingList = 1u << 5;

// The channel's option word.
inline constexpr uint32_t kOptWpp = 1u << 0;

// The rate control's option word.
inline constexpr uint32_t kRcLog2MaxPoc16 = 1u << 3;

// The parameter-set words.
inline constexpr uint32_t kSpsBase = 0x100000;
inline constexpr uint32_t kPpsListsModification = 1u << 0;
inline constexpr uint32_t kPpsDeblockingOverride = 1u << 12;
inline constexpr uint32_t kPpsDeblockingDisabled = 1u << 13;

// The scaling-list mode.
inline constexpr uint32_t AL_SCL_FLAT = 0;
inline constexpr uint32_t AL_SCL_DEFAULT = 1;

// The LDA mode.
inline constexpr uint32_t kLdaDefault = 0;

// A command list entry's mark of the picture's last slice.
inline constexpr uint32_t kLastSlice = 1u << 31;

// The slice type of a stream section that holds no slice.
inline constexpr int32_t kNoSliceType = -1;

} // namespace alcodec::param_words
