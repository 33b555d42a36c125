// What a decoder makes of the reference syntax of each picture, typed from the decoding processes
// of the two standards (picture order count, reference marking, list initialisation and
// modification, and output by bumping), for frames only and one temporal layer. It sees nothing
// of the encoder but the header values a driver derives from the encoder's picture records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alcodec::test {

struct ModelPicture {
	int32_t iPOC = 0;
	int32_t iFrameNum = 0;
	bool bShortTerm = false;
	bool bLongTerm = false;
	bool bNeededForOutput = false;
};

// The values of one slice header that the reference processes read.
struct HeaderValues {
	bool bIdr = false;
	bool bRef = false;
	bool bB = false;
	int32_t iFrameNum = 0; // frame_num, already reduced modulo MaxFrameNum
	int32_t iPocLsb = 0;
	int32_t iNumRefIdx[2] = {0, 0};
	// (modification_of_pic_nums_idc, value) pairs up to the end command, or HEVC list_entry.
	bool bModif[2] = {false, false};
	std::vector<std::pair<int, int>> cmds[2];
	// AVC marking.
	bool bLongTermReference = false;       // IDR long_term_reference_flag, or MMCO 6
	int32_t iMmcoDiffOfPicNumsMinus1 = -1; // MMCO 1, -1 for none
	// HEVC reference set: POC differences from the current picture and used_by_curr_pic flags.
	std::vector<std::pair<int32_t, bool>> stRps;
	std::vector<std::pair<int32_t, bool>> ltRps;
};

struct ModelLists {
	std::vector<int32_t> l0;
	std::vector<int32_t> l1;
	std::string error;
};

class AvcModel {
public:
	AvcModel(int iLog2MaxFrameNum, int iLog2MaxPocLsb, int iNumRefFrames, int iDpbFrames);
	// Lists of the picture (8.2.1, 8.2.4); its POC is kept for the marking that follows.
	ModelLists decode(const HeaderValues &hdr);
	// Marking (8.2.5) and storage with bumping (C.4.5.3) of the picture just decoded.
	void store(const HeaderValues &hdr);
	void flush();
	std::vector<int32_t> reference_pocs() const;

	int32_t iCurPOC = 0;
	std::vector<int32_t> outputs;
	std::string error;

private:
	int32_t pic_num(const ModelPicture &p, int32_t iCurFrameNum) const;
	void bump();

	int32_t iMaxFrameNum;
	int32_t iMaxPocLsb;
	int iNumRefFrames;
	int iDpbFrames;
	int32_t iPrevPocMsb = 0;
	int32_t iPrevPocLsb = 0;
	std::vector<ModelPicture> dpb;
};

class HevcModel {
public:
	HevcModel(int iLog2MaxPocLsb, int iDpbPictures, int iMaxReorder);
	// POC (8.3.1), reference set and marking (8.3.2), bumping before decoding (C.5.2.2) and
	// the lists (8.3.4).
	ModelLists decode(const HeaderValues &hdr);
	// Storage of the picture just decoded and the bumping after it (C.5.2.3).
	void store(const HeaderValues &hdr);
	void flush();
	std::vector<int32_t> reference_pocs() const;

	int32_t iCurPOC = 0;
	std::vector<int32_t> outputs;
	std::string error;

private:
	void bump();

	int32_t iMaxPocLsb;
	int iDpbPictures;
	int iMaxReorder;
	int32_t iPrevTid0Poc = 0;
	std::vector<ModelPicture> dpb;
};

} // namespace alcodec::test
