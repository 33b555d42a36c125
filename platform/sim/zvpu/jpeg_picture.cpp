#include "platform/sim/zvpu/jpeg_picture.h"

#include <algorithm>
#include <array>

#include "platform/sim/zvpu/jpeg_block.h"
#include "platform/sim/zvpu/jpeg_scan.h"

namespace plat::sim {

namespace {

constexpr uint8_t kBaselineFrame = 0xC0;
constexpr uint8_t kLosslessFrame = 0xC3;
// Predictor 1: the sample to the left.
constexpr uint8_t kLeftPredictor = 1;
// A lossless scan's first sample, and one with no neighbour in its restart interval, is
// predicted from the middle of the 8-bit range.
constexpr int32_t kNoNeighbour = 128;

// A component of the frame and where its samples lie.
struct Component {
	uint8_t id;
	uint32_t h;
	uint32_t v;
	// Quantisation and Huffman tables: 0 luma, 1 chroma.
	uint8_t table;
	SamplePlane plane;
	// Bytes from one sample to the next in a row, and the first's offset (Cb 0, Cr 1).
	uint32_t step;
	uint32_t first;
	uint64_t width;
	uint64_t height;
};

void put_u16(std::vector<uint8_t> &out, uint32_t value)
{
	out.push_back(uint8_t(value >> 8));
	out.push_back(uint8_t(value));
}

void put_marker(std::vector<uint8_t> &out, uint8_t marker, uint64_t payload)
{
	out.push_back(0xFF);
	out.push_back(marker);
	put_u16(out, uint32_t(payload + 2));
}

std::vector<Component> components(const JpegFrame &frame)
{
	uint64_t w = frame.width;
	uint64_t h = frame.height;
	if (frame.sampling == JpegSampling::monochrome)
		return {{1, 1, 1, 0, frame.luma, 1, 0, w, h}};
	uint32_t v = frame.sampling == JpegSampling::yuv420 ? 2 : 1;
	uint64_t chroma_width = (w + 1) / 2;
	uint64_t chroma_height = (h + v - 1) / v;
	return {{1, 2, v, 0, frame.luma, 1, 0, w, h},
	        {2, 1, 1, 1, frame.chroma, 2, 0, chroma_width, chroma_height},
	        {3, 1, 1, 1, frame.chroma, 2, 1, chroma_width, chroma_height}};
}

void put_headers(std::vector<uint8_t> &out, const JpegFrame &frame, const JpegTables &tables,
                 const std::vector<Component> &comps)
{
	out.push_back(0xFF);
	out.push_back(0xD8);
	put_marker(out, 0xE0, 14);
	out.insert(out.end(), {'J', 'F', 'I', 'F', 0, 1, 1, frame.density_unit});
	put_u16(out, frame.x_density);
	put_u16(out, frame.y_density);
	out.insert(out.end(), {0, 0});

	if (!frame.lossless) {
		put_marker(out, 0xDB, 65 * tables.quant.size());
		for (size_t t = 0; t < tables.quant.size(); t++) {
			out.push_back(uint8_t(t));
			out.insert(out.end(), tables.quant[t].zigzag.begin(),
			           tables.quant[t].zigzag.end());
		}
	}

	put_marker(out, frame.lossless ? kLosslessFrame : kBaselineFrame, 6 + 3 * comps.size());
	out.push_back(8);
	put_u16(out, frame.height);
	put_u16(out, frame.width);
	out.push_back(uint8_t(comps.size()));
	for (const Component &c : comps)
		out.insert(out.end(),
		           {c.id, uint8_t(c.h << 4 | c.v), uint8_t(frame.lossless ? 0 : c.table)});

	// Class 0 (DC, or lossless) and 1 (AC) tables of luma, then of chroma.
	std::vector<std::pair<uint8_t, const JpegHuffman *>> huffman;
	for (size_t t = 0; t < tables.dc.size(); t++) {
		huffman.emplace_back(uint8_t(t), &tables.dc[t]);
		if (t < tables.ac.size())
			huffman.emplace_back(uint8_t(0x10 | t), &tables.ac[t]);
	}
	uint64_t dht = 0;
	for (const auto &[id, table] : huffman)
		dht += 17 + table->values.size();
	put_marker(out, 0xC4, dht);
	for (const auto &[id, table] : huffman) {
		out.push_back(id);
		out.insert(out.end(), table->counts.begin(), table->counts.end());
		out.insert(out.end(), table->values.begin(), table->values.end());
	}

	if (frame.restart_interval) {
		put_marker(out, 0xDD, 2);
		put_u16(out, frame.restart_interval);
	}

	put_marker(out, 0xDA, 4 + 2 * comps.size());
	out.push_back(uint8_t(comps.size()));
	for (const Component &c : comps)
		out.insert(out.end(),
		           {c.id, uint8_t(c.table << 4 | (frame.lossless ? 0 : c.table))});
	// Lossless: the predictor, then Se and the point transform 0.
	if (frame.lossless)
		out.insert(out.end(), {kLeftPredictor, 0, 0});
	else
		out.insert(out.end(), {0, 63, 0});
}

// The block at block column BX and row BY of the component, its edges repeated.
std::array<uint8_t, 64> block_samples(const Component &c, uint64_t bx, uint64_t by)
{
	std::array<uint8_t, 64> samples{};
	for (uint64_t j = 0; j < 8; j++) {
		uint64_t y = std::min(by * 8 + j, c.height - 1);
		for (uint64_t i = 0; i < 8; i++) {
			uint64_t x = std::min(bx * 8 + i, c.width - 1);
			samples[j * 8 + i] = c.plane.at(x * c.step + c.first, y);
		}
	}
	return samples;
}

void put_scan(std::vector<uint8_t> &out, const JpegFrame &frame, const JpegTables &tables,
              const std::vector<Component> &comps)
{
	uint64_t mcu_width = 8 * uint64_t(comps[0].h);
	uint64_t mcu_height = 8 * uint64_t(comps[0].v);
	uint64_t columns = (frame.width + mcu_width - 1) / mcu_width;
	uint64_t rows = (frame.height + mcu_height - 1) / mcu_height;
	uint64_t mcus = columns * rows;
	JpegScanWriter scan(out);
	std::array<int32_t, 3> predictions{};
	uint32_t restarts = 0;
	for (uint64_t mcu = 0; mcu < mcus; mcu++) {
		uint64_t column = mcu % columns;
		uint64_t row = mcu / columns;
		for (size_t k = 0; k < comps.size(); k++) {
			const Component &c = comps[k];
			for (uint64_t by = 0; by < c.v; by++)
				for (uint64_t bx = 0; bx < c.h; bx++) {
					auto samples =
					        block_samples(c, column * c.h + bx, row * c.v + by);
					scan.put_block(
					        quantise_block(samples, tables.quant[c.table]),
					        tables.dc[c.table], tables.ac[c.table],
					        predictions[k]);
				}
		}
		if (frame.restart_interval && (mcu + 1) % frame.restart_interval == 0 &&
		    mcu + 1 < mcus) {
			scan.restart(restarts++);
			predictions = {};
		}
	}
	scan.finish();
}

// MCUs of H x V samples per component, in the component's raster within each. A neighbour in an
// earlier restart interval is not used: the decoder that starts at a restart marker lacks it.
void put_lossless_scan(std::vector<uint8_t> &out, const JpegFrame &frame, const JpegTables &tables,
                       const std::vector<Component> &comps)
{
	uint64_t columns = (uint64_t(frame.width) + comps[0].h - 1) / comps[0].h;
	uint64_t rows = (uint64_t(frame.height) + comps[0].v - 1) / comps[0].v;
	uint64_t mcus = columns * rows;
	JpegScanWriter scan(out);
	uint32_t restarts = 0;
	// The MCU the current restart interval starts at.
	uint64_t start_column = 0;
	uint64_t start_row = 0;
	auto sample = [](const Component &c, uint64_t x, uint64_t y) -> int32_t {
		return c.plane.at(std::min(x, c.width - 1) * c.step + c.first,
		                  std::min(y, c.height - 1));
	};
	for (uint64_t mcu = 0; mcu < mcus; mcu++) {
		uint64_t column = mcu % columns;
		uint64_t row = mcu / columns;
		bool above_outside =
		        row == start_row || (row == start_row + 1 && column < start_column);
		bool left_outside = column == 0 || (row == start_row && column == start_column);
		for (size_t k = 0; k < comps.size(); k++) {
			const Component &c = comps[k];
			for (uint64_t v = 0; v < c.v; v++)
				for (uint64_t h = 0; h < c.h; h++) {
					uint64_t x = column * c.h + h;
					uint64_t y = row * c.v + v;
					bool above = v > 0 || !above_outside;
					bool left = h > 0 || !left_outside;
					int32_t prediction = left    ? sample(c, x - 1, y)
					                     : above ? sample(c, x, y - 1)
					                             : kNoNeighbour;
					scan.put_difference(tables.dc[c.table],
					                    sample(c, x, y) - prediction);
				}
		}
		if (frame.restart_interval && (mcu + 1) % frame.restart_interval == 0 &&
		    mcu + 1 < mcus) {
			scan.restart(restarts++);
			start_column = (mcu + 1) % columns;
			start_row = (mcu + 1) / columns;
		}
	}
	scan.finish();
}

} // namespace

std::vector<uint8_t> code_jfif(const JpegFrame &frame, const JpegTables &tables)
{
	std::vector<Component> comps = components(frame);
	std::vector<uint8_t> out;
	put_headers(out, frame, tables, comps);
	if (frame.lossless)
		put_lossless_scan(out, frame, tables, comps);
	else
		put_scan(out, frame, tables, comps);
	out.insert(out.end(), {0xFF, 0xD9});
	return out;
}

} // namespace plat::sim
