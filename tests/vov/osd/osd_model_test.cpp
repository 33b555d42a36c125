// 100,000 random region and registration calls against a model of what each must do: handles and
// the free list's order, types, pixel contents, pool blocks and every group's drawing order.
#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "tests/vov/osd/osd_fixture.h"

namespace vov::osd {
namespace {

struct ModelRegion {
	bool created = false;
	uint32_t type = 0;
	uint64_t bytes = 0;
	// The pixels the region must hold; none while pool memory holds what it held before.
	std::optional<std::vector<uint8_t>> pixels;
	// The data word a region must return while its type owns no pixels.
	uintptr_t colour = 0;
	// Number of groups that list this handle. It can be above zero before the region is created,
	// and a region is not deleted while it is.
	int groups = 0;
};

struct ModelSlot {
	int handle;
	int layer;
};

class Model {
public:
	Model()
	{
		// Handles start out ascending. create() takes from the front and remove() appends at the
		// back, so a freed handle waits behind those already free.
		for (int h = 0; h < kOsdRegions; h++)
			free_.push_back(h);
	}

	std::deque<int> free_;
	ModelRegion regions_[kOsdRegions];
	// One list per group, in drawing order; the position matters, not just the membership.
	std::vector<ModelSlot> lists_[kOsdGroups];
	// One block for each region whose type is 6, compared with the pool's busy list.
	int pool_blocks_ = 0;

	bool registered(int h, int g) const
	{
		return std::any_of(lists_[g].begin(), lists_[g].end(),
		                   [h](const ModelSlot &s) { return s.handle == h; });
	}
};

// Region attributes on the default chip (3..20): pictures in 2 bytes per pixel for formats 21
// and 25, else 4.
struct Draw {
	uint32_t type;
	int32_t x0, y0, x1, y1;
	uint32_t format;
	bool with_pixels;

	uint64_t bytes() const
	{
		// Both corners belong to the region and may come in either order: x0 = 5, x1 = 2 with y0 =
		// y1 = 1 gives 4 x 1 = 4 pixels.
		uint64_t n = uint64_t(std::abs(x1 - x0) + 1) * uint64_t(std::abs(y1 - y0) + 1);
		if (type == 3)
			return n;
		if (type == 5 || type == 6)
			return n * (format == 21 || format == 25 ? 2 : 4);
		return 0;
	}
};

class OsdModelTest : public OsdFixture {
protected:
	// The fixed seed repeats the same calls on each run, so the call number in a failure message
	// can be reached again.
	std::mt19937 rng_{20261213};

	int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

	Draw random_draw()
	{
		static const uint32_t formats[] = {17, 21, 25, 8};
		// Types 0 to 6 and corners 0 to 5, so a region has 1 to 36 pixels. Values in braces are
		// evaluated left to right, which keeps the random draws in a fixed order.
		return {uint32_t(pick(7)), pick(6),          pick(6),     pick(6),
		        pick(6),           formats[pick(4)], pick(4) != 0};
	}

	// Pixels for a region of DRAW, or a colour word.
	OSDRgnAttr attr_of(const Draw &d, std::vector<uint8_t> &source)
	{
		// The attribute below may carry this buffer's address, so the caller keeps SOURCE alive,
		// and its size unchanged, until the call under test has returned.
		source.resize(d.bytes());
		for (uint8_t &b : source)
			b = uint8_t(pick(256));
		uintptr_t data = owns_pixels(d.type)
		                         ? (d.with_pixels ? uintptr_t(source.data()) : 0)
		                         : uintptr_t(0xff000000u | unsigned(pick(1 << 24)));
		return rgn(d.type, d.x0, d.y0, d.x1, d.y1, d.format, data);
	}

	static bool owns_pixels(uint32_t type) { return type == 3 || type == 5 || type == 6; }

	// The model's outcome of changing R to D: accepted or not, and the new block count.
	static bool change_allowed(const ModelRegion &r, const Draw &d)
	{
		// Type 6 is entered from type 0 alone, with a byte count divisible by 4: three pixels of
		// format 21 are 6 bytes and are refused. A region already of type 6 must keep its byte
		// count, so 6 x 1 may become 3 x 2. It can leave for type 5 and no other.
		if (d.type == 6) {
			if (r.type == 6)
				return r.bytes == d.bytes();
			return r.type == 0 && d.bytes() % 4 == 0;
		}
		return r.type != 6 || d.type == 5;
	}

	// Call it after change_allowed() has agreed. The block count depends on the old type, so both
	// comparisons come before r.type is overwritten.
	void apply_change(ModelRegion &r, const Draw &d, const OSDRgnAttr &attr,
	                  const std::vector<uint8_t> &source)
	{
		if (r.type == 6 && d.type != 6)
			model_.pool_blocks_--;
		if (r.type == 0 && d.type == 6)
			model_.pool_blocks_++;
		r.type = d.type;
		r.bytes = d.bytes();
		// A change without pixels must leave zeroes, for type 6 too. That differs from create(),
		// where a type 6 region without pixels has unspecified contents.
		if (owns_pixels(d.type)) {
			r.pixels =
			        d.with_pixels ? source : std::vector<uint8_t>(size_t(r.bytes), 0);
		} else {
			r.pixels.reset();
			r.colour = attr.data;
		}
	}

	void create()
	{
		bool with_attr = pick(3) != 0;
		Draw d = random_draw();
		std::vector<uint8_t> source;
		OSDRgnAttr attr = attr_of(d, source);
		int h = VOV_OSD_CreateRgn(with_attr ? &attr : nullptr);
		// Without attributes the drawn type does not matter, and a free handle is enough. A
		// refused creation must not use up a handle, so the model returns before popping one.
		bool refused =
		        model_.free_.empty() || (with_attr && d.type == 6 && d.bytes() % 4 != 0);
		if (refused) {
			ASSERT_EQ(h, -1);
			return;
		}
		ASSERT_EQ(h, model_.free_.front());
		model_.free_.pop_front();
		ModelRegion &r = model_.regions_[h];
		// Registration does not wait for creation: the groups stay counted.
		int groups = r.groups;
		r = ModelRegion{};
		r.groups = groups;
		r.created = true;
		if (!with_attr)
			return;
		r.type = d.type;
		r.bytes = d.bytes();
		if (d.type == 6)
			model_.pool_blocks_++;
		if (owns_pixels(d.type)) {
			// A type 6 region created without pixels keeps pixels empty, which makes
			// check_region() skip the comparison.
			if (d.with_pixels)
				r.pixels = source;
			else if (d.type != 6)
				r.pixels = std::vector<uint8_t>(size_t(r.bytes), 0);
		} else {
			r.colour = attr.data;
		}
	}

	void remove(int h)
	{
		// Deletion reports 0 whatever happens: for a handle out of range, one not created, or one
		// still registered. In those cases the model stays as it is, and the later checks show
		// whether the region did too.
		ASSERT_EQ(VOV_OSD_DeleteRgn(h), 0);
		if (h < 0 || h >= kOsdRegions)
			return;
		ModelRegion &r = model_.regions_[h];
		if (!r.created || r.groups)
			return;
		if (r.type == 6)
			model_.pool_blocks_--;
		r = ModelRegion{};
		model_.free_.push_back(h);
	}

	void set(int h)
	{
		Draw d = random_draw();
		std::vector<uint8_t> source;
		OSDRgnAttr attr = attr_of(d, source);
		int result = VOV_OSD_SetRgnAttr(h, &attr);
		ModelRegion &r = model_.regions_[h];
		// Decided from the model's state before the change; a refused change must leave type and
		// contents untouched.
		bool ok = r.created && change_allowed(r, d);
		ASSERT_EQ(result, ok ? 0 : -1);
		if (!ok)
			return;
		// Count before apply_change(), which replaces the old type used as the first index.
		changes_[r.type][d.type]++;
		apply_change(r, d, attr, source);
	}

	void update(int h)
	{
		ModelRegion &r = model_.regions_[h];
		std::vector<uint8_t> source(size_t(r.bytes));
		for (uint8_t &b : source)
			b = uint8_t(pick(256));
		bool none = pick(4) == 0;
		// The second field is random and the model ignores it: whatever its value, the region must
		// take over r.bytes bytes.
		OSDRgnAttrData data{none ? 0 : uintptr_t(source.data()), uint32_t(pick(9))};
		// Types without pixels always get a colour word here, so a null address is tried on pixel
		// types alone, where it must clear the region to zero.
		if (!owns_pixels(r.type))
			data.data = 0xff000000u | unsigned(pick(1 << 24));
		ASSERT_EQ(VOV_OSD_UpdateRgnAttrData(h, &data), r.created ? 0 : -1);
		if (!r.created)
			return;
		if (owns_pixels(r.type))
			r.pixels = none ? std::vector<uint8_t>(size_t(r.bytes), 0) : source;
		else
			r.colour = data.data;
	}

	void register_in(int h, int g)
	{
		// Creation is not asked for: a handle can be registered while still free. Registering it
		// twice in one group is refused.
		bool was = model_.registered(h, g);
		ASSERT_EQ(VOV_OSD_RegisterRgn(h, g, nullptr), was ? -1 : 0);
		if (was)
			return;
		// A slot comes back with zeroed attributes: layer 0.
		model_.lists_[g].push_back({h, 0});
		model_.regions_[h].groups++;
	}

	void unregister_from(int h, int g)
	{
		bool was = model_.registered(h, g);
		ASSERT_EQ(VOV_OSD_UnRegisterRgn(h, g), was ? 0 : -1);
		if (!was)
			return;
		std::erase_if(model_.lists_[g], [h](const ModelSlot &s) { return s.handle == h; });
		model_.regions_[h].groups--;
	}

	void relayer(int h, int g)
	{
		int layer = pick(4);
		OSDGrpRgnAttr attr{};
		attr.layer = layer;
		bool was = model_.registered(h, g);
		ASSERT_EQ(VOV_OSD_SetGrpRgnAttr(h, g, &attr), was ? 0 : -1);
		if (!was)
			return;
		// The entry is taken out before the search so that it cannot be its own neighbour. It goes
		// before the first higher layer, or at the end. New registrations are appended with layer
		// 0, so a list need not be sorted: with layers 0, 2, 0, an entry set to 1 lands before the
		// 2.
		auto &list = model_.lists_[g];
		std::erase_if(list, [h](const ModelSlot &s) { return s.handle == h; });
		auto pos = std::find_if(list.begin(), list.end(),
		                        [layer](const ModelSlot &s) { return s.layer > layer; });
		list.insert(pos, {h, layer});
	}

	void check_region(int h)
	{
		const ModelRegion &r = model_.regions_[h];
		OSDRgnAttr out{};
		ASSERT_EQ(VOV_OSD_GetRgnAttr(h, &out), r.created ? 0 : -1);
		if (!r.created)
			return;
		ASSERT_EQ(out.type, r.type) << h;
		if (!owns_pixels(r.type)) {
			ASSERT_EQ(out.data, r.colour) << h;
		} else if (r.pixels) {
			ASSERT_EQ(std::memcmp(reinterpret_cast<void *>(out.data), r.pixels->data(),
			                      r.pixels->size()),
			          0)
			        << h;
		}
	}

	void check_lists()
	{
		// Compares the handles in list order, not as a set, since the order decides which handle
		// the next creation returns.
		std::vector<int> free_handles;
		for (const OSDRegion *r = ctx().freerlist.head; r; r = r->next)
			free_handles.push_back(r->handle);
		ASSERT_TRUE(std::equal(free_handles.begin(), free_handles.end(),
		                       model_.free_.begin(), model_.free_.end()));
		for (int g = 0; g < kOsdGroups; g++) {
			std::vector<int> order, expected;
			for (const OSDGrpRgnSlot *s = ctx().groups[g].head; s; s = s->next)
				order.push_back(s->handle);
			for (const ModelSlot &s : model_.lists_[g])
				expected.push_back(s.handle);
			ASSERT_EQ(order, expected) << "group " << g;
		}
		ASSERT_EQ(busy_blocks(), model_.pool_blocks_);
	}

	Model model_;
	// Accepted changes, current type x new type.
	int changes_[7][7] = {};
};

TEST_F(OsdModelTest, HundredThousandRandomCallsMatchTheModel)
{
	for (int i = 0; i < 100000; i++) {
		// Fifteen calls in sixteen stay within handles 0 to 23, so the same regions are created,
		// registered and changed again and again; the rest may name any handle.
		int h = pick(16) == 0 ? pick(kOsdRegions) : pick(24);
		int g = pick(kOsdGroups);
		switch (pick(9)) {
		case 0:
		case 1:
			create();
			break;
		case 2:
			remove(pick(40) == 0 ? (pick(2) ? 512 : -1) : h);
			break;
		case 3:
		case 4:
			set(h);
			break;
		case 5:
			update(h);
			break;
		case 6:
			register_in(h, g);
			break;
		case 7:
			unregister_from(h, g);
			break;
		case 8:
			relayer(h, g);
			break;
		}
		// A failed ASSERT in a helper leaves just that helper. Without this test the loop would go
		// on with a model that no longer matches the device.
		if (HasFatalFailure())
			FAIL() << "call " << i;
		// Looks at h even when the call touched another handle, as create() may. The lists are
		// compared on every 97th call and once more after the loop.
		check_region(h);
		if (i % 97 == 0)
			check_lists();
		if (HasFatalFailure())
			FAIL() << "after call " << i;
	}
	check_lists();
	// Every accepted change of the rules was made, many times.
	for (int from = 0; from < 7; from++) {
		for (int to = 0; to < 7; to++) {
			// 39 of the 49 pairs are allowed: 36 among types 0 to 5, then 0 to 6, 6 to 6 and 6 to
			// 5.
			bool allowed = to == 6 ? from == 0 || from == 6 : from != 6 || to == 5;
			if (allowed) {
				EXPECT_GT(changes_[from][to], 20) << from << " -> " << to;
			}
		}
	}
}

} // namespace
} // namespace vov::osd
