// The JPEG core: started on its command registers, it reads the source planes (word 4 luma, word 5
// chroma, pitch in word 3) and the channel's EP1 tables (word 6), and writes a baseline JFIF file
// (jpeg_picture.h), baseline or lossless, into the stream window (jpeg_output.h). What it does not
// code (4:4:4) is a violation, and the pattern core writes it.
#pragma once

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/pattern_core.h"

namespace plat::sim {

// 32x32 blocks of the picture the JPEG command words of JOB describe, which set a paced job's
// length.
uint64_t jpeg_picture_blocks(const ZvpuJob &job);

class JpegCore {
public:
	JpegCore(PhysBus &bus, PatternCore &fallback) : bus_(bus), fallback_(fallback) {}

	void code(const ZvpuJob &job, ZvpuJobResult &result);

private:
	PhysBus &bus_;
	PatternCore &fallback_;
};

} // namespace plat::sim
