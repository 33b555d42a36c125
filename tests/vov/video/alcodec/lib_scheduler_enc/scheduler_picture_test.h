// Whole pictures through the encoder scheduler on the simulated encoder's pattern core: a fixture
// that starts a device and a scheduler rig, and the checks every picture test shares.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/vov/video/alcodec/lib_scheduler_enc/pattern_reading.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace alcodec_test {

// Core 0's start register (0x8200 + 0x1E4) written with the first stage's start.
inline constexpr const char *kStart = "write 0x83e4 = 0x2";

inline TEncChanParam qvga(AL_EProfile profile = AL_PROFILE_AVC_HIGH)
{
	return channel_param(profile, 320, 240);
}

// A device whose jobs take random lengths (from SEED) and paced, shortened times.
inline plat::sim::ZvpuConfig random_jobs(uint32_t seed = plat::sim::ZvpuPattern{}.seed)
{
	plat::sim::ZvpuConfig config;
	config.timing = plat::sim::ZvpuConfig::Timing::paced;
	config.pace_scale = 0.2;
	config.pattern.length = plat::sim::ZvpuPattern::Length::random;
	config.pattern.seed = seed;
	return config;
}

class PictureTest : public ZvpuTest {
protected:
	SchedulerRig &start(plat::sim::ZvpuConfig config = {}, int num_core = 1)
	{
		config.work = plat::sim::ZvpuConfig::Work::pattern;
		config.encoder_cores = num_core;
		use_device(config);
		rig_ = std::make_unique<SchedulerRig>(num_core);
		return *rig_;
	}
	// Waits until core 0 has been started N times.
	bool wait_starts(size_t n)
	{
		return device().wait_for_log([n](const std::vector<std::string> &texts) {
			return size_t(std::count(texts.begin(), texts.end(), kStart)) >= n;
		});
	}
	void TearDown() override
	{
		rig_.reset();
		ZvpuTest::TearDown();
	}

	std::unique_ptr<SchedulerRig> rig_;
};

// Every part lies inside its buffer, below the part table, and starts with the tag of the job
// that wrote it (a JPEG part after its FF D8).
inline void expect_parts_inside(SchedulerRig &rig, const Output &out)
{
	const auto &buffer = rig.stream_buffer(out.channel, out.tag1);
	const TEncPicStatus &st = out.status;
	ASSERT_GT(st.iNumParts, 0);
	ASSERT_LE(st.uStreamPartOffset + st.iNumParts * sizeof(TStreamPart), buffer.size());
	for (int i = 0; i < st.iNumParts; i++) {
		TStreamPart part;
		std::memcpy(&part, buffer.virt() + st.uStreamPartOffset + i * sizeof(part),
		            sizeof(part));
		EXPECT_GE(part.iOffset, 0);
		EXPECT_GT(part.iSize, 0);
		EXPECT_LE(int64_t(part.iOffset) + part.iSize, int64_t(st.uStreamPartOffset));
	}
}

// The tag the pattern core wrote into part PART of OUT's stream.
inline plat::sim::PatternTag part_tag(SchedulerRig &rig, const Output &out, int part)
{
	const auto &buffer = rig.stream_buffer(out.channel, out.tag1);
	TStreamPart p;
	std::memcpy(&p, buffer.virt() + out.status.uStreamPartOffset + size_t(part) * sizeof(p),
	            sizeof(p));
	if (p.iOffset < 0 || p.iSize <= 0 || size_t(p.iOffset) + size_t(p.iSize) > buffer.size())
		return {};
	const uint8_t *begin = buffer.virt() + p.iOffset;
	const uint8_t *end = begin + p.iSize;
	const uint8_t magic[] = {0x5a, 0x56, 0x50, 0x54};
	const uint8_t *at = std::search(begin, end, std::begin(magic), std::end(magic));
	if (end - at < int64_t(sizeof(plat::sim::PatternTag)))
		return {};
	uint32_t tail = 0;
	return read_tag(unescape({at, size_t(end - at)}, 0), 0, tail);
}

// Feeds PICTURES pictures and the end of the stream to each channel of IDS as room frees up,
// handing back each of their outputs' stream buffers, until every one's end-of-stream notice has
// come.
inline bool drive(SchedulerRig &rig, const std::vector<uint8_t> &ids, uint32_t pictures)
{
	std::map<uint8_t, uint32_t> sent;
	std::set<uint8_t> ended;
	auto mine = [&](const Output &o) {
		return std::find(ids.begin(), ids.end(), o.channel) != ids.end();
	};
	size_t seen = 0;
	for (;;) {
		for (uint8_t id : ids) {
			while (sent[id] < pictures && rig.encode(id, sent[id]))
				sent[id]++;
			if (sent[id] == pictures && !ended.count(id) && rig.end_stream(id))
				ended.insert(id);
		}
		size_t notices = 0;
		auto outs = rig.outputs();
		for (; seen < outs.size(); seen++)
			if (mine(outs[seen]) && !outs[seen].end_of_stream && !outs[seen].destroyed)
				rig.requeue(outs[seen]);
		for (const Output &o : outs)
			notices += mine(o) && o.end_of_stream;
		if (notices == ids.size())
			return true;
		size_t known = outs.size();
		if (!rig.wait([&](auto &o) { return o.size() > known; }))
			return false;
	}
}

// The pictures of channel ID in the order they came out, by their user word.
inline std::vector<uint32_t> pictures_of(const std::vector<Output> &outs, uint8_t id)
{
	std::vector<uint32_t> users;
	for (const Output &o : outs)
		if (o.channel == id && !o.end_of_stream && !o.destroyed)
			users.push_back(o.status.uSrcUserParam);
	return users;
}

// Drives each channel of IDS from a thread of its own, all at once; true when every one came to
// its end of stream.
inline bool drive_at_once(SchedulerRig &rig, const std::vector<uint8_t> &ids, uint32_t pictures)
{
	std::vector<std::thread> callers;
	std::atomic<bool> ok{true};
	for (uint8_t id : ids)
		callers.emplace_back([&rig, &ok, id, pictures] {
			if (!drive(rig, {id}, pictures))
				ok = false;
		});
	for (std::thread &t : callers)
		t.join();
	return ok;
}

} // namespace alcodec_test
