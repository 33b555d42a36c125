// HEVC wavefront rows through the channel manager on the simulated encoder's pattern core: the
// rows' stream-size words become one stream part each and the slice header's entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/zvpu/pattern_tag.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/scheduler_picture_test.h"

namespace {

using alcodec_test::channel_param;
using alcodec_test::drive_at_once;
using alcodec_test::expect_parts_inside;
using alcodec_test::Output;
using alcodec_test::pictures_of;
using alcodec_test::PictureTest;
using alcodec_test::qvga;
using alcodec_test::random_jobs;
using alcodec_test::read_tag;
using alcodec_test::SchedulerRig;
using alcodec_test::unescape;

constexpr uint32_t kWavefrontPartsWpp = 1u << 0;

std::vector<TStreamPart> parts_of(SchedulerRig &rig, const Output &out)
{
	const auto &buffer = rig.stream_buffer(out.channel, out.tag1);
	std::vector<TStreamPart> parts(size_t(std::max(out.status.iNumParts, 0)));
	std::memcpy(parts.data(), buffer.virt() + out.status.uStreamPartOffset,
	            parts.size() * sizeof(TStreamPart));
	return parts;
}

// The bits of BYTES as '0' and '1'.
std::string bits_of(const uint8_t *bytes, size_t count)
{
	std::string bits;
	for (size_t i = 0; i < count; i++)
		for (int bit = 7; bit >= 0; bit--)
			bits += char('0' + ((bytes[i] >> bit) & 1));
	return bits;
}

// num_entry_point_offsets, offset_len_minus1 and the offsets of substreams of SIZES bytes, as
// bits.
std::string entry_points(const std::vector<uint32_t> &sizes)
{
	auto bits = [](uint64_t value, int length) {
		std::string code;
		for (int bit = length - 1; bit >= 0; bit--)
			code += char('0' + ((value >> bit) & 1));
		return code;
	};
	auto ue = [&](uint32_t value) {
		int length = 1;
		while ((uint64_t(value) + 1) >> length)
			length++;
		return std::string(size_t(length - 1), '0') + bits(uint64_t(value) + 1, length);
	};
	std::string code = ue(uint32_t(sizes.size()));
	if (sizes.empty())
		return code;
	uint32_t largest = *std::max_element(sizes.begin(), sizes.end()) - 1;
	int length = 1;
	while (largest >> length)
		length++;
	code += ue(uint32_t(length - 1));
	for (uint32_t size : sizes)
		code += bits(size - 1, length);
	return code;
}

// The bits of the slice header in front of the tag at TAG, its alignment (a 1, then zeros) cut.
std::string header_bits(const uint8_t *begin, const uint8_t *tag)
{
	std::vector<uint8_t> rbsp = unescape({begin, size_t(tag - begin)}, 0);
	std::string header = bits_of(rbsp.data(), rbsp.size());
	header.erase(header.find_last_of('1'));
	return header;
}

const uint8_t kMagic[] = {0x5a, 0x56, 0x50, 0x54};
static_assert(plat::sim::kPatternTagMagic == 0x5450565a);

// 240 lines hold 7.5 rows of 32-pixel CTBs: the channel makes 7 slices, the last of two rows, so
// it has an entry point. Each row is a part; the first row's part holds the header, which ends
// with the entry point of the first row's bytes.
TEST_F(PictureTest, WavefrontRowsAreAPartEachAndTheEntryPoints)
{
	SchedulerRig &rig = start();
	TEncChanParam p = channel_param(AL_PROFILE_HEVC_MAIN, 320, 240);
	p.eEncTools |= kWavefrontPartsWpp;
	uint32_t error = 0;
	uint8_t id = rig.create(p, &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
	rig.add_stream_buffers(id, 1, 256 * 1024);
	ASSERT_TRUE(rig.encode(id, 0));
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
	Output out = rig.outputs()[0];
	EXPECT_EQ(out.status.eErrorCode, 0u);
	ASSERT_EQ(out.status.iNumParts, 8);
	expect_parts_inside(rig, out);
	std::vector<TStreamPart> parts = parts_of(rig, out);
	const TStreamPart &first = parts[6];
	const TStreamPart &second = parts[7];
	EXPECT_EQ(second.iOffset, first.iOffset + first.iSize);
	// The second row's part starts inside the slice data, after the tag.
	const uint8_t *data = rig.stream_buffer(id, out.tag1).virt();
	const uint8_t *tag = std::search(data + first.iOffset, data + first.iOffset + first.iSize,
	                                 std::begin(kMagic), std::end(kMagic));
	ASSERT_NE(tag, data + first.iOffset + first.iSize);
	uint32_t row_bytes = uint32_t(data + first.iOffset + first.iSize - tag);
	std::string header = header_bits(data + first.iOffset, tag);
	std::string entry = entry_points({row_bytes});
	ASSERT_GE(header.size(), entry.size());
	EXPECT_EQ(header.substr(header.size() - entry.size()), entry) << row_bytes;
	EXPECT_EQ(device().violations(), std::vector<std::string>{});
}

struct WavefrontCase {
	int cores;
	uint16_t width;
	uint16_t height;
	// The LCU rows of each slice: the channel makes a slice of about one row per core, and
	// every slice starts on a multiple of the cores.
	std::vector<int> slice_rows;
};

// OUT holds one part per LCU row, slice by slice in row order. In a slice, row j continues the
// bytes of core j % n, whose first row starts with its tag (slice 0's cores in the same order);
// the slice header in front of row 0 has the entry points of the rows' sizes.
void expect_rows_in_order(SchedulerRig &rig, const Output &out, const WavefrontCase &c)
{
	std::vector<TStreamPart> parts = parts_of(rig, out);
	int total = std::accumulate(c.slice_rows.begin(), c.slice_rows.end(), 0);
	ASSERT_EQ(parts.size(), size_t(total));
	const auto &buffer = rig.stream_buffer(out.channel, out.tag1);
	const uint8_t *data = buffer.virt();
	const uint8_t *data_end = data + buffer.size();
	std::vector<uint32_t> first_lists;
	size_t first = 0;
	for (size_t k = 0; k < c.slice_rows.size(); k++) {
		SCOPED_TRACE("slice " + std::to_string(k));
		const TStreamPart *row = parts.data() + first;
		int rows = c.slice_rows[k];
		first += size_t(rows);
		std::vector<uint32_t> lists;
		std::vector<uint32_t> sizes;
		const uint8_t *header_end = nullptr;
		for (int j = 0; j < rows; j++) {
			const uint8_t *begin = data + row[j].iOffset;
			uint32_t size = uint32_t(row[j].iSize);
			if (j >= c.cores) {
				const TStreamPart &above = row[j - c.cores];
				EXPECT_EQ(row[j].iOffset, above.iOffset + above.iSize)
				        << "row " << j;
			} else {
				const uint8_t *tag = std::search(
				        begin, data_end, std::begin(kMagic), std::end(kMagic));
				ASSERT_NE(tag, data_end) << "row " << j;
				if (j == 0) {
					header_end = tag;
					size -= uint32_t(tag - begin);
				} else {
					EXPECT_EQ(tag, begin) << "row " << j;
				}
				uint32_t tail = 0;
				plat::sim::PatternTag read =
				        read_tag(unescape({tag, data_end}, 0), 0, tail);
				EXPECT_EQ(read.slice, k) << "row " << j;
				lists.push_back(read.list);
			}
			if (j + 1 < rows)
				sizes.push_back(size);
		}
		EXPECT_EQ(std::set<uint32_t>(lists.begin(), lists.end()).size(), lists.size());
		if (k == 0)
			first_lists = lists;
		EXPECT_TRUE(std::equal(lists.begin(), lists.end(), first_lists.begin()))
		        << "each core keeps its rows";
		std::string header = header_bits(data + row[0].iOffset, header_end);
		std::string entry = entry_points(sizes);
		ASSERT_GE(header.size(), entry.size());
		EXPECT_EQ(header.substr(header.size() - entry.size()), entry);
	}
}

// Four callers at once: two channels of wavefront rows over every core beside a one-core HEVC
// and a JPEG channel, on cores whose jobs take random lengths and times. Every picture comes
// back once with its rows in order, and core 0 is told at each wavefront picture's end.
TEST_F(PictureTest, WavefrontRowsOnTwoToFourCores)
{
	constexpr uint32_t kPictures = 8;
	const WavefrontCase cases[] = {
	        {2, 640, 480, {2, 2, 2, 2, 2, 2, 3}},
	        {3, 640, 416, {3, 3, 3, 4}},
	        {4, 640, 480, {4, 4, 7}},
	};
	for (const WavefrontCase &c : cases) {
		SCOPED_TRACE(std::to_string(c.cores) + " cores");
		rig_.reset();
		SchedulerRig &rig = start(random_jobs(uint32_t(c.cores) + 20), c.cores);
		TEncChanParam wpp = channel_param(AL_PROFILE_HEVC_MAIN, c.width, c.height);
		wpp.eEncTools |= kWavefrontPartsWpp;
		wpp.uNumCore = uint8_t(c.cores);
		uint32_t error = 0;
		std::vector<uint8_t> ids = {
		        rig.create(wpp, &error),
		        rig.create(wpp, &error),
		        rig.create(qvga(AL_PROFILE_HEVC_MAIN), &error),
		        rig.create(qvga(AL_PROFILE_JPEG), &error),
		};
		for (uint8_t id : ids) {
			ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
			rig.add_stream_buffers(id, 3, 256 * 1024);
		}
		ASSERT_TRUE(drive_at_once(rig, ids, kPictures));
		auto outs = rig.outputs();
		std::vector<uint32_t> every(kPictures);
		std::iota(every.begin(), every.end(), 0u);
		for (size_t i = 0; i < ids.size(); i++) {
			SCOPED_TRACE("channel " + std::to_string(i));
			EXPECT_EQ(pictures_of(outs, ids[i]), every)
			        << "every source back once, in order";
			if (i >= 2)
				continue;
			for (const Output &o : outs) {
				if (o.channel != ids[i] || o.end_of_stream)
					continue;
				EXPECT_EQ(o.status.eErrorCode, 0u);
				expect_parts_inside(rig, o);
				expect_rows_in_order(rig, o, c);
			}
		}
		// Core 0's register at 0x00C (base 0x8200).
		EXPECT_EQ(logged("write 0x820c = 0x0"), 2 * kPictures);
	}
}

} // namespace
