// The sections of a picture part: which header units a picture gets and in which order, their
// bytes read back by the standards' syntax tables, slices, filler and the end-of-frame marker; the
// failures that drop a part's sections; SEI messages added to a finished buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_encode/sections.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/lib_encode/sections_support.h"
#include "tests/vov/video/alcodec/support/header_trace.h"

namespace {

using alcodec_test::Bytes;
using alcodec_test::kAvc;
using alcodec_test::kHevc;
using alcodec_test::Picture;
using zercam::test::printed_by;

constexpr uint32_t kIdr = AL_SECTION_SYNC_FLAG;
constexpr uint32_t kConfig = AL_SECTION_CONFIG_FLAG;
constexpr uint32_t kSei = AL_SECTION_SEI_PREFIX_FLAG;
constexpr uint32_t kEnd = AL_SECTION_END_FRAME_FLAG;

struct Expected {
	int32_t nal_type;
	uint32_t flags;
};

void expect_sections(const Picture &pic, const std::vector<Expected> &expected)
{
	const TStreamMetaData *meta = pic.meta();
	ASSERT_EQ(meta->uNumSection, expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		SCOPED_TRACE("section " + std::to_string(i));
		EXPECT_EQ(meta->pSections[i].iNalType, expected[i].nal_type);
		EXPECT_EQ(meta->pSections[i].uFlags, expected[i].flags);
	}
}

std::vector<int64_t> payload_types(const std::vector<alcodec_test::SeiMessageTrace> &messages)
{
	std::vector<int64_t> types;
	for (const auto &m : messages)
		types.push_back(m.payload_type);
	return types;
}

TEST(Sections, AvcIdrWithDelimiterAndSei)
{
	Picture pic(kAvc);
	pic.sel.bMustWriteAud = 1;
	pic.sel.uSeiFlags = AL_SEI_BP | AL_SEI_PT;
	pic.status.ePicType = 2;
	pic.status.bIsIDR = 1;
	Bytes slices_before = pic.slice_bytes();
	ASSERT_EQ(pic.generate(), 0u);

	expect_sections(pic, {{9, kConfig | kIdr},
	                      {7, kConfig | kIdr},
	                      {8, kConfig | kIdr},
	                      {6, kSei | kIdr},
	                      {1, kIdr},
	                      {1, kIdr},
	                      {-1, kEnd | kIdr}});
	for (int i = 0; i < 4; i++) {
		Bytes unit = pic.section_bytes(i);
		EXPECT_EQ(Bytes(unit.begin(), unit.begin() + 4), (Bytes{0, 0, 0, 1})) << i;
	}
	EXPECT_EQ(pic.slice_bytes(), slices_before);
	alcodec_test::Trace sps = alcodec_test::trace_avc_sps(pic.rbsp(1));
	alcodec_test::trace_avc_pps(pic.rbsp(2), sps);
	EXPECT_EQ(payload_types(alcodec_test::trace_avc_sei(pic.rbsp(3), sps)),
	          (std::vector<int64_t>{0, 1}));
}

TEST(Sections, HevcIdrUnits)
{
	Picture pic(kHevc);
	// The frame-field values give the picture timing its content.
	pic.sps.HevcSPS.vui_param.frame_field_info_present_flag = 1;
	pic.sel.uSeiFlags = AL_SEI_BP | AL_SEI_PT;
	pic.status.ePicType = 2;
	pic.status.bIsIDR = 1;
	ASSERT_EQ(pic.generate(), 0u);
	expect_sections(pic, {{32, kConfig | kIdr},
	                      {33, kConfig | kIdr},
	                      {34, kConfig | kIdr},
	                      {39, kSei | kIdr},
	                      {39, kSei | kIdr},
	                      {1, kIdr},
	                      {1, kIdr},
	                      {-1, kEnd | kIdr}});
	alcodec_test::Trace vps = alcodec_test::trace_hevc_vps(pic.rbsp(0));
	alcodec_test::Trace sps = alcodec_test::trace_hevc_sps(pic.rbsp(1));
	alcodec_test::trace_hevc_pps(pic.rbsp(2), sps);
	EXPECT_EQ(payload_types(alcodec_test::trace_hevc_sei(pic.rbsp(3), vps, sps)),
	          (std::vector<int64_t>{129}));
	// Without HRD parameters only the picture timing remains, with the frame-field values.
	EXPECT_EQ(payload_types(alcodec_test::trace_hevc_sei(pic.rbsp(4), vps, sps)),
	          (std::vector<int64_t>{1}));
}

// Which SEI messages a picture carries, by picture kind and mask, and which header units.
TEST(Sections, SeiMessagesByPicture)
{
	// clang-format off
	struct {
		const char *name;
		int codec;
		uint32_t mask;
		int pic_type;
		bool idr;
		int recovery;
		std::vector<int64_t> messages; // empty: no SEI unit
	} rows[] = {
	        {"AVC P, all",                             kAvc,  AL_SEI_ALL,                        1, false, 0,  {1}},
	        {"AVC P with recovery count: SPS and HDR", kAvc,  AL_SEI_ALL,                        1, false, 3,  {6, 1, 137}},
	        {"AVC I not IDR",                          kAvc,  AL_SEI_BP | AL_SEI_PT | AL_SEI_RP, 2, false, 0,  {0, 6, 1}},
	        {"AVC IDR, all",                           kAvc,  AL_SEI_ALL,                        2, true,  0,  {0, 1, 137}},
	        // Without HRD parameters or frame-field values an HEVC picture timing is empty: none.
	        {"HEVC IDR, all",                          kHevc, AL_SEI_ALL,                        2, true,  0,  {137, 144}},
	        {"HEVC P, all",                            kHevc, AL_SEI_ALL,                        1, false, 0,  {}},
	        {"HEVC IDR, buffering period alone",       kHevc, AL_SEI_BP,                         2, true,  0,  {}},
	        {"unknown high bits alone",                kAvc,  0x10000u,                          2, true,  0,  {}},
	        {"mastering display on a P",               kAvc,  AL_SEI_MDCV,                       1, false, 0,  {}},
	        {"negative recovery count: none",          kAvc,  AL_SEI_ALL,                        1, false, -1, {1}},
	        {"I with a negative recovery count",       kAvc,  AL_SEI_RP,                         2, false, -1, {6}},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		Picture pic(row.codec);
		pic.sel.uSeiFlags = row.mask;
		pic.sei.tHDRSEIs.bHasMDCV = 1;
		pic.sei.tHDRSEIs.tMDCV.max_display_mastering_luminance = 10000000;
		pic.sei.tHDRSEIs.tMDCV.min_display_mastering_luminance = 50;
		pic.sei.tHDRSEIs.bHasCLL = 1;
		pic.sei.tHDRSEIs.tCLL = {1000, 400};
		pic.status.ePicType = row.pic_type;
		pic.status.bIsIDR = row.idr;
		pic.status.iRecoveryCnt = row.recovery;
		ASSERT_EQ(pic.generate(), 0u);
		int sei = pic.last_section_of(kSei);
		if (row.messages.empty()) {
			EXPECT_EQ(sei, -1);
			continue;
		}
		ASSERT_GE(sei, 0);
		EXPECT_EQ(payload_types(pic.trace_sei(sei)), row.messages);
	}
}

TEST(Sections, PartWithoutFirstFlagGetsSlicesOnly)
{
	Picture pic(kAvc);
	pic.sel.bMustWriteAud = 1;
	pic.sel.uSeiFlags = AL_SEI_ALL;
	pic.status.bIsFirstSlice = 0;
	pic.status.bIsLastSlice = 0;
	ASSERT_EQ(pic.generate(), 0u);
	expect_sections(pic, {{1, 0}, {1, 0}});
}

TEST(Sections, FillerUnits)
{
	struct {
		const char *name;
		int codec;
		uint32_t mode;
		int requested;
		uint32_t buffer_size;
		int written; // 0: no filler section
		bool warned;
	} rows[] = {
	        {"AVC 100 bytes", kAvc, AL_FILLER_ENC, 100, 8192, 100, false},
	        {"HEVC 100 bytes", kHevc, AL_FILLER_ENC, 100, 8192, 100, false},
	        {"payload left to the application", kAvc, AL_FILLER_APP, 100, 8192, 100, false},
	        {"filler disabled", kAvc, AL_FILLER_DISABLE, 100, 8192, 0, false},
	        {"clipped to 600 bytes of buffer", kAvc, AL_FILLER_ENC, 1000, 600, -1, true},
	        {"not even the minimal unit fits", kHevc, AL_FILLER_ENC, 100, 0, 0, true},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		Picture pic(row.codec);
		pic.sel.eFillerMode = row.mode;
		pic.status.iFiller = row.requested;
		uint32_t slices_end = pic.slices_end();
		// A buffer size of 0 stands for one ending 6 bytes after the slices.
		pic.resize(row.buffer_size ? row.buffer_size : slices_end + 6);
		std::string out = printed_by([&] { ASSERT_EQ(pic.generate(), 0u); });
		int filler =
		        pic.last_section_of(AL_SECTION_FILLER_FLAG | AL_SECTION_APP_FILLER_FLAG);
		const uint32_t clipped_to = filler >= 0 ? pic.meta()->pSections[filler].uLength : 0;
		EXPECT_EQ(out,
		          row.warned ? "[WARNING] Filler data (" + std::to_string(row.requested) +
		                               ") doesn't fit in the current buffer. Clip it to " +
		                               std::to_string(clipped_to) + " !\n"
		                     : "");
		if (row.written == 0) {
			EXPECT_EQ(filler, -1);
			continue;
		}
		ASSERT_GE(filler, 0);
		const TStreamSection &s = pic.meta()->pSections[filler];
		EXPECT_EQ(s.uOffset, slices_end);
		EXPECT_EQ(s.iNalType, row.codec == kAvc ? 12 : 38);
		EXPECT_EQ(s.uFlags, row.mode == AL_FILLER_APP ? AL_SECTION_APP_FILLER_FLAG
		                                              : AL_SECTION_FILLER_FLAG);
		if (row.written < 0) {
			EXPECT_EQ(s.uOffset + s.uLength, row.buffer_size);
			continue;
		}
		ASSERT_EQ(s.uLength, uint32_t(row.written));
		Bytes unit = pic.section_bytes(filler);
		Bytes head =
		        row.codec == kAvc ? Bytes{0, 0, 0, 1, 0x0C} : Bytes{0, 0, 0, 1, 0x4C, 0x01};
		EXPECT_EQ(Bytes(unit.begin(), unit.begin() + long(head.size())), head);
		EXPECT_EQ(unit.back(), 0x80);
		Bytes payload(unit.begin() + long(head.size()), unit.end() - 1);
		EXPECT_EQ(payload[0], 0xFF);
		if (row.mode == AL_FILLER_ENC) {
			EXPECT_EQ(payload, Bytes(payload.size(), 0xFF));
		}
	}
}

TEST(Sections, SubframeLatencyUserDataAndMinimalFiller)
{
	Picture pic(kHevc);
	pic.subframe = 1;
	pic.num_slices = 5;
	ASSERT_EQ(pic.generate(), 0u);
	int user_data = pic.last_section_of(kSei);
	ASSERT_GE(user_data, 0);
	Bytes rbsp = pic.rbsp(user_data);
	const uint8_t uuid[] = {0xb1, 0xe1, 0x67, 0xa4, 0xd9, 0xca, 0x11, 0xe7,
	                        0xb1, 0x9b, 0x00, 0x50, 0xc2, 0x49, 0x00, 0x48};
	// payload type 5, size 17, the UUID, the slice count, trailing bits.
	ASSERT_EQ(rbsp.size(), 20u);
	EXPECT_EQ(rbsp[0], 5);
	EXPECT_EQ(rbsp[1], 17);
	EXPECT_EQ(std::memcmp(&rbsp[2], uuid, 16), 0);
	EXPECT_EQ(rbsp[18], 5);
	int filler = pic.last_section_of(AL_SECTION_FILLER_FLAG);
	ASSERT_GE(filler, 0);
	EXPECT_EQ(pic.meta()->pSections[filler].uLength, 7u);
}

// Whatever stops a part from being recorded whole leaves the record as it was.
TEST(Sections, FailuresDropThePartsSections)
{
	// clang-format off
	struct {
		const char *name;
		void (*setup)(Picture &);
		uint32_t error;
	} rows[] = {
	        {"header area a byte short",
	         [](Picture &p) {
		         p.status.bIsIDR = 1;
		         p.status.ePicType = 2;
		         ASSERT_EQ(p.generate(), 0u);
		         p.sel.uHeaderSize = p.header_end() - 1;
		         AL_StreamMetaData_ClearAllSections(p.meta());
	         },
	         AL_ERR_STREAM_OVERFLOW},
	        {"stream part past the buffer", [](Picture &p) { p.set_part(1, {int32_t(p.size()) - 10, 11, 1, 0}); }, AL_ERR_STREAM_OVERFLOW},
	        {"negative stream part size", [](Picture &p) { p.set_part(0, {512, -1, 1, 0}); }, AL_ERR_STREAM_OVERFLOW},
	        {"stream-part table past the buffer", [](Picture &p) { p.status.uStreamPartOffset = p.size() - 16; }, AL_ERR_STREAM_OVERFLOW},
	        {"negative part count", [](Picture &p) { p.status.iNumParts = -1; }, AL_ERR_STREAM_OVERFLOW},
	        {"the 405th section",
	         [](Picture &p) {
		         // SEI, two slices and the end marker follow.
		         for (int i = 0; i < 401; i++)
			         AL_StreamMetaData_AddSection(p.meta(), 0, 0, 0, 1, 0);
	         },
	         AL_ERR_TOO_MANY_SLICES},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		Picture pic(kHevc);
		pic.sps.HevcSPS.vui_param.frame_field_info_present_flag = 1;
		pic.sel.uSeiFlags = AL_SEI_PT;
		row.setup(pic);
		uint16_t before = pic.meta()->uNumSection;
		EXPECT_EQ(pic.generate(), row.error);
		EXPECT_EQ(pic.meta()->uNumSection, before);
	}
}

TEST(Sections, HeaderAreaBeyondTheDefault)
{
	Picture pic(kHevc, 8192, 736);
	pic.status.ePicType = 2;
	pic.status.bIsIDR = 1;
	ASSERT_EQ(pic.generate(), 0u);
	uint32_t header_end = pic.header_end();
	const uint8_t payload[] = {1, 2, 3};
	int index = AL_WriteSeiSection(kHevc, &pic.types, pic.buffer(), 1, 5, payload, 3, 0, 736);
	ASSERT_EQ(index, 3);
	EXPECT_EQ(pic.meta()->pSections[index].uOffset, 736u);
	EXPECT_LT(header_end, 736u);
}

TEST(Sections, WriteSeiSectionPlacement)
{
	Picture pic(kAvc);
	pic.status.ePicType = 2;
	pic.status.bIsIDR = 1;
	ASSERT_EQ(pic.generate(), 0u);
	const uint8_t payload[] = {0xAA, 0x00, 0x00, 0x01};
	// Prefix: at the room behind the header area, listed after the PPS.
	int first = AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 1, 5, payload, 4, 0, 256);
	ASSERT_EQ(first, 2);
	TStreamSection s = pic.meta()->pSections[first];
	EXPECT_EQ(s.uOffset, 256u);
	EXPECT_EQ(s.iNalType, 6);
	EXPECT_EQ(s.uFlags, kSei);
	EXPECT_EQ(pic.rbsp(first), (Bytes{5, 4, 0xAA, 0, 0, 1, 0x80}));
	// The next one's bytes follow it; the list takes each right after the parameter sets.
	int second = AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 1, 5, payload, 4, 0, 256);
	ASSERT_EQ(second, 2);
	TStreamSection s2 = pic.meta()->pSections[second];
	EXPECT_EQ(s2.uOffset, s.uOffset + s.uLength);
	// And a third follows the second's bytes, though the list has the first last.
	int third = AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 1, 5, payload, 4, 0, 256);
	ASSERT_EQ(third, 2);
	EXPECT_EQ(pic.meta()->pSections[third].uOffset, s2.uOffset + s2.uLength);
	for (int i = 2; i <= 4; i++)
		EXPECT_EQ(pic.rbsp(i), (Bytes{5, 4, 0xAA, 0, 0, 1, 0x80})) << i;
	// Suffix: after everything, appended.
	int suffix = AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 0, 5, payload, 4, 0, 256);
	EXPECT_EQ(suffix, int(pic.meta()->uNumSection) - 1);
	EXPECT_EQ(pic.meta()->pSections[suffix].uOffset, pic.slices_end());
}

// The room ends at the first slice, whose header the hardware may put just before byte 512.
TEST(Sections, WriteSeiSectionBounds)
{
	Picture pic(kAvc);
	pic.set_part(0, {500, 52, 1, 0});
	ASSERT_EQ(pic.generate(), 0u);
	uint8_t payload[300] = {};
	// 256 to 500: 4 start code and header, 2 type and size, trailing byte.
	struct {
		const char *name;
		int type;
		const uint8_t *data;
		int size;
		int result;
	} rows[] = {
	        {"negative type", -1, payload, 4, -1},
	        {"negative size", 5, payload, -4, -1},
	        {"null payload with a size", 5, nullptr, 4, -1},
	        {"empty payload", 5, nullptr, 0, 0},
	        {"past the first slice", 5, payload, 300, -1},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		uint16_t before = pic.meta()->uNumSection;
		int index = AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 1, row.type,
		                               row.data, row.size, 0, 256);
		EXPECT_EQ(index, row.result);
		EXPECT_EQ(pic.meta()->uNumSection, before + (index >= 0));
	}
	// What is left before the slice: filled exactly, then nothing more fits.
	const TStreamMetaData *meta = pic.meta();
	uint32_t offset = meta->pSections[0].uOffset + meta->pSections[0].uLength;
	int left = int(500 - offset) - 5 - 3;
	// Zero bytes would be escaped: a pattern of no zeros.
	std::memset(payload, 0x55, sizeof payload);
	EXPECT_EQ(
	        AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 1, 5, payload, left + 1, 0, 256),
	        -1);
	int index = AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 1, 5, payload, left, 0, 256);
	ASSERT_GE(index, 0);
	EXPECT_EQ(meta->pSections[index].uOffset + meta->pSections[index].uLength, 500u);
	EXPECT_EQ(AL_WriteSeiSection(kAvc, &pic.types, pic.buffer(), 1, 5, payload, 0, 0, 256), -1);
}

} // namespace
