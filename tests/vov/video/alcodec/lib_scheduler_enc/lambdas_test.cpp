// The lambda table of a picture and the automatic QP control record.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>

#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

using Table = std::array<uint8_t, AL_LAMBDA_TABLE_SIZE>;

// The picture type doubles as the column index: a table row holds four bytes per QP, and a
// computed lambda for type t at QP q lands in byte 4 x q + t.
constexpr int kB = 0, kP = 1, kI = 2;

// The defaults must be set before the profile, which would otherwise be overwritten. The channel
// is returned by value, so a test can change its factors and GOP without affecting another.
TEncChanParam channel(AL_EProfile profile)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	settings.tChParam[0].eProfile = profile;
	return settings.tChParam[0];
}

// Tests fill the table with a known byte first, so that a byte the call skipped can be told from
// one it wrote.
Table filled(uint8_t value)
{
	Table table;
	table.fill(value);
	return table;
}

TEST(Lambdas, BuiltInTablesByCodec)
{
	struct Row {
		AL_EProfile profile;
		int qp;
		uint8_t bytes[4];
	} rows[] = {
	        {AL_PROFILE_HEVC_MAIN, 0, {1, 1, 1, 1}},
	        {AL_PROFILE_HEVC_MAIN, 20, {2, 2, 2, 2}},
	        {AL_PROFILE_HEVC_MAIN, 28, {7, 5, 5, 5}},
	        {AL_PROFILE_HEVC_MAIN, 51, {104, 59, 67, 59}},
	        {AL_PROFILE_AVC_HIGH, 20, {3, 2, 2, 2}},
	        {AL_PROFILE_AVC_HIGH, 28, {6, 5, 5, 5}},
	        {AL_PROFILE_AVC_HIGH, 51, {91, 59, 67, 59}},
	};
	// All four columns are compared at once; the row for QP 51, for example, starts at byte 204.
	for (const Row &row : rows) {
		TEncChanParam ch = channel(row.profile);
		Table table = filled(0xEE);
		EXPECT_EQ(AL_GetLambda(0, nullptr, kP, 0, &ch, table.data(), false), 1);
		EXPECT_EQ(std::memcmp(&table[4 * size_t(row.qp)], row.bytes, 4), 0)
		        << row.profile << " QP " << row.qp;
	}
	// For JPEG the call still returns 1 but leaves the table as it was, so the return value alone
	// doesn't prove that lambdas were written.
	TEncChanParam jpeg = channel(AL_PROFILE_JPEG);
	Table table = filled(0xEE);
	EXPECT_EQ(AL_GetLambda(0, nullptr, kI, 0, &jpeg, table.data(), false), 1);
	EXPECT_EQ(table, filled(0xEE));
}

TEST(Lambdas, ComputedColumnOfAPPicture)
{
	TEncChanParam ch = channel(AL_PROFILE_HEVC_MAIN);
	ch.LdaFactors[1] = 256;
	Table table = filled(0xEE);
	EXPECT_EQ(AL_GetLambda(2, nullptr, kP, 0, &ch, table.data(), false), 1);
	// QP 12: s clamps to 8192, x = 512, v = 2.
	EXPECT_EQ(table[4 * 12 + 1], 1);
	// QP 51: s clamps to 16394, x = 1024, v = 32768, and 181 x 181 <= 32768 < 182 x 182.
	EXPECT_EQ(table[4 * 51 + 1], 181);
	for (int q = 0; q < 52; q++) {
		EXPECT_EQ(table[4 * size_t(q) + 0], 0xEE) << q;
		EXPECT_EQ(table[4 * size_t(q) + 2], 0xEE) << q;
		EXPECT_NE(table[4 * size_t(q) + 3], 0xEE) << q;
	}
}

TEST(Lambdas, BPicturesOfDeepTemporalLayersUseTheLastFactor)
{
	TEncChanParam ch = channel(AL_PROFILE_HEVC_MAIN);
	// Only the last factor is non-zero, so a lambda above the minimum shows that index 5 was used,
	// even for a layer of 9, which would index past the array if it weren't limited.
	const int32_t factors[6] = {0, 0, 0, 0, 0, 256};
	std::memcpy(ch.LdaFactors, factors, sizeof factors);
	for (int tid : {4, 5, 9}) {
		Table table = filled(0xEE);
		AL_GetLambda(2, nullptr, kB, tid, &ch, table.data(), true);
		// 256, doubled for the default GOP's bit 1: v = 512 x 2097152 >> 16 = 16384.
		EXPECT_EQ(table[4 * 51], 128) << tid;
	}
	// Layer 0 picks one of the zero factors: v is 0, and the result is raised to the minimum
	// lambda of 1.
	Table table = filled(0xEE);
	AL_GetLambda(2, nullptr, kB, 0, &ch, table.data(), true);
	EXPECT_EQ(table[4 * 51], 1);
}

TEST(Lambdas, IntraColumnShrinksWithBPictures)
{
	TEncChanParam ch = channel(AL_PROFILE_HEVC_MAIN);
	ch.LdaFactors[0] = 4096;
	ch.tGopParam.uNumB = 4;
	Table table = filled(0xEE);
	AL_GetLambda(2, nullptr, kI, 0, &ch, table.data(), true);
	// g = 4096 x (4096 - 820) / 4096 = 3276; v at QP 0 = 3276 x 16 >> 16 = 0.
	EXPECT_EQ(table[4 * 0 + 2], 1);
	// v at QP 51 = 3276 x 2097152 >> 16 = 104832: 323 x 323 = 104329.
	EXPECT_EQ(table[4 * 51 + 2], 254);
	// The root of 323 above doesn't fit the range, and the computed column stops at 254, whereas
	// template mode below reaches 255.
	EXPECT_EQ(table[4 * 51 + 3], 0xEE);
}

TEST(Lambdas, TemplateModeScalesTheTypesColumn)
{
	TEncChanParam ch = channel(AL_PROFILE_AVC_HIGH);
	// A factor of 256 is a scale of one, so the template's P column comes through unchanged.
	ch.LdaFactors[1] = 256;
	Table tmpl;
	for (size_t i = 0; i < tmpl.size(); i++)
		tmpl[i] = uint8_t(i);
	Table table = filled(0xEE);
	EXPECT_EQ(AL_GetLambda(0x80, tmpl.data(), kP, 0, &ch, table.data(), false), 1);
	for (int q = 0; q < 52; q++) {
		uint8_t expected = tmpl[4 * size_t(q) + 1];
		EXPECT_EQ(table[4 * size_t(q) + 1], expected == 0 ? 1 : expected);
		EXPECT_EQ(table[4 * size_t(q)], 0xEE);
	}
	// Four times the scale: the template byte at QP 51 is 4 x 51 + 1 = 205, and 820 saturates to
	// 255.
	ch.LdaFactors[1] = 1024;
	AL_GetLambda(0x80, tmpl.data(), kP, 0, &ch, table.data(), false);
	EXPECT_EQ(table[4 * 51 + 1], 255);
	// Type 3 has no column of its own: the call returns 1 and writes nothing.
	Table untouched = filled(0xEE);
	EXPECT_EQ(AL_GetLambda(0x80, tmpl.data(), 3, 0, &ch, untouched.data(), false), 1);
	EXPECT_EQ(untouched, filled(0xEE));
}

TEST(Lambdas, ModesResolvedEarlierWriteNothing)
{
	TEncChanParam ch = channel(AL_PROFILE_HEVC_MAIN);
	// These modes return 0, unlike 0, 2 and 0x80, and the null template must not matter to them.
	for (uint32_t mode : {1u, 3u, 4u, 0x81u}) {
		Table table = filled(0xEE);
		EXPECT_EQ(AL_GetLambda(mode, nullptr, kP, 0, &ch, table.data(), false), 0) << mode;
		EXPECT_EQ(table, filled(0xEE)) << mode;
	}
}

TEST(Lambdas, ExtremeFactorsStayInRange)
{
	Table tmpl = filled(200);
	for (int32_t factor : {INT32_MIN, -1, 0, 1, INT32_MAX})
		for (uint8_t num_b : {0, 4, 20, 255})
			for (int type : {-1, 0, 1, 2, 3, 7})
				for (uint32_t mode : {2u, 0x80u}) {
					TEncChanParam ch = channel(AL_PROFILE_HEVC_MAIN);
					for (int32_t &f : ch.LdaFactors)
						f = factor;
					ch.tGopParam.uNumB = num_b;
					// The 2 sets bit 1, for which the deep-layer B test has its factor doubled, so
					// the extreme factors meet that step too.
					ch.tGopParam.eMode = 2 | 8;
					// Zero serves as the filler because a written lambda is at least 1.
					Table table = filled(0);
					AL_GetLambda(mode, tmpl.data(), type, 3, &ch, table.data(),
					             false);
					// Every byte the call wrote is a lambda of 1 and up; no
					// other was written.
					for (size_t i = 0; i < table.size(); i++) {
						int column = int(i % 4);
						bool written =
						        column == type && type >= 0 && type <= 2;
						if (written) {
							EXPECT_GE(table[i], 1)
							        << factor << " type " << type;
						} else if (column != 3) {
							EXPECT_EQ(table[i], 0)
							        << factor << " type " << type;
						}
					}
				}
}

TEST(AutoQpCtrl, FirstPicturesTakeADefaultRecord)
{
	// The activity sum and slice QP don't affect this record. The first flag multiplies the steps
	// by five (1, 3, 10 become 5, 15, 50); the second zeroes them and wins when both are set.
	struct Case {
		bool flag2, flag3;
		uint8_t steps[6];
	} cases[] = {
	        {false, false, {1, 3, 10, 1, 2, 3}},
	        {true, false, {5, 15, 50, 5, 10, 15}},
	        {false, true, {0, 0, 0, 0, 0, 0}},
	        {true, true, {0, 0, 0, 0, 0, 0}},
	};
	for (const Case &c : cases) {
		TAutoQpCtrl ctrl;
		AL_UpdateAutoQpCtrl(reinterpret_cast<uint8_t *>(&ctrl), 12345, 10, 30, 10, 40, true,
		                    c.flag2, c.flag3);
		const uint16_t thresholds[6] = {2500, 1000, 256, 5000, 7000, 9000};
		EXPECT_EQ(std::memcmp(ctrl.uThreshold, thresholds, sizeof thresholds), 0);
		EXPECT_EQ(std::memcmp(ctrl.uDelta, c.steps, 6), 0) << c.flag2 << c.flag3;
		EXPECT_EQ(ctrl.uMinQP, 10);
		EXPECT_EQ(ctrl.uMaxQP, 40);
	}
}

TEST(AutoQpCtrl, ThresholdsSpreadAroundTheMeanActivity)
{
	// With a = sum / lcus, the rows fit a - k x {500, 650, 885} floored at 0, then a + k x {656,
	// 1108, 1500} capped at 65535. For a = 1000 and k = 2 the upper three are 2312, 3216 and 4000.
	// A zero LCU count gives zeros instead of a division by zero.
	struct Case {
		uint32_t sum;
		int lcus, qp;
		bool flag2;
		uint16_t thresholds[6];
	} cases[] = {
	        {0, 100, 30, false, {0, 0, 0, 0, 0, 0}},
	        {5000, 0, 30, false, {0, 0, 0, 0, 0, 0}},
	        // a = 1000, k = 2 at QP 30.
	        {10000, 10, 30, false, {0, 0, 0, 2312, 3216, 4000}},
	        // a = 1000, k = 1 at QP 22.
	        {1000, 1, 22, false, {500, 350, 115, 1656, 2108, 2500}},
	        // QP 259 / 5 = 51, k = 34.
	        {1000, 1, 259, true, {0, 0, 0, 23304, 38672, 52000}},
	        {0xFFFFFFFF, 1, 51, false, {0, 0, 0, 65535, 65535, 65535}},
	};
	for (const Case &c : cases) {
		TAutoQpCtrl ctrl;
		AL_UpdateAutoQpCtrl(reinterpret_cast<uint8_t *>(&ctrl), c.sum, c.lcus, c.qp, 0, 51,
		                    false, c.flag2, false);
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(ctrl.uThreshold[i], c.thresholds[i])
			        << c.sum << " QP " << c.qp << " T" << i;
		// Unlike in the default record, the flag leaves these steps alone; here it only divides
		// the QP by five.
		const uint8_t steps[6] = {1, 2, 3, 1, 2, 3};
		EXPECT_EQ(std::memcmp(ctrl.uDelta, steps, 6), 0);
	}
}

TEST(AutoQpCtrlDeath, SliceQpOutsideTheTable)
{
	// Room for six 16-bit thresholds, six step bytes and the two QP bounds.
	uint8_t record[20];
	EXPECT_DEATH(AL_UpdateAutoQpCtrl(record, 0, 1, 52, 0, 51, false, false, false),
	             "iSliceQP < 52");
	EXPECT_DEATH(AL_UpdateAutoQpCtrl(record, 0, 1, -1, 0, 51, false, false, false),
	             "iSliceQP < 52");
	// The check applies after the division: 260 / 5 = 52 is the first value refused, while 259
	// passes above as 51.
	EXPECT_DEATH(AL_UpdateAutoQpCtrl(record, 0, 1, 260, 0, 51, false, true, false),
	             "iSliceQP < 52");
}

} // namespace
