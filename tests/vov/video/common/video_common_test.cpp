// The video modules' shared services: aligned buffers from reserved memory, the timed semaphore
// wait's deadline, and the element container's lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "src/vov/video/common/video_common.h"
#include "tests/support/kernel_log.h"
#include "tests/support/reserved_memory_board.h"
#include "vov_alloc.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using zercam::test::kernel_log;
using zercam::test::log_messages;
using zercam::test::reserved_memory_root;

// Starts the reserved memory, then notes how long the kernel log is, so that messages() leaves out
// what was logged before the test body.
class VideoVbmTest : public testing::Test {
protected:
	void SetUp() override
	{
		reserved_memory_root();
		mark_ = kernel_log()->records().size();
	}
	std::vector<std::string> messages() { return log_messages(mark_); }

	size_t mark_ = 0;
};

TEST_F(VideoVbmTest, ABufferIsAlignedAndReservesItsAlignmentMore)
{
	uintptr_t vaddr = video_vbm_malloc(1000, 256);
	ASSERT_NE(vaddr, 0u);
	EXPECT_EQ(vaddr % 256, 0u);
	VOVAlloc info{};
	ASSERT_EQ(VOV_Get_Info(&info, vaddr), 0);
	// The 1000 bytes asked for plus the alignment of 256.
	EXPECT_EQ(info.length, 1256);
	EXPECT_STREQ(info.owner, "video");
	EXPECT_EQ(video_virt_to_phys(reinterpret_cast<void *>(vaddr)), info.paddr);
	EXPECT_EQ(video_phys_to_virt(info.paddr), reinterpret_cast<void *>(vaddr));
	video_vbm_free(vaddr);
	// Freed whole: the allocator knows the address no more.
	EXPECT_EQ(VOV_Get_Info(&info, vaddr), -1);
}

// Takes all 16 places, sees the next request fail with 0 and a log message, then frees one buffer
// to show that its place can be used again.
TEST_F(VideoVbmTest, SixteenBuffersAreOutstandingAtMost)
{
	std::vector<uintptr_t> buffers;
	for (int i = 0; i < 16; i++) {
		buffers.push_back(video_vbm_malloc(64, 16));
		ASSERT_NE(buffers.back(), 0u) << i;
	}
	EXPECT_EQ(video_vbm_malloc(64, 16), 0u);
	EXPECT_THAT(messages(), Contains(HasSubstr("can't find unused alloc info elem\n")));
	video_vbm_free(buffers.back());
	// The new address replaces the freed one, so the loop below frees each live buffer once.
	buffers.back() = video_vbm_malloc(64, 16);
	EXPECT_NE(buffers.back(), 0u);
	for (uintptr_t vaddr : buffers)
		video_vbm_free(vaddr);
}

TEST_F(VideoVbmTest, UnusableRequestsAreRefused)
{
	// In turn: no alignment, one that is no power of two, no size, a negative size, a negative
	// alignment, and a size that overflows an int once 16 is added (2147483639 + 16).
	const std::pair<int, int> rows[] = {{1000, 0}, {1000, 3},   {0, 16},
	                                    {-5, 16},  {1000, -16}, {INT32_MAX - 8, 16}};
	for (auto [size, align] : rows) {
		SCOPED_TRACE(testing::Message() << size << " " << align);
		EXPECT_EQ(video_vbm_malloc(size, align), 0u);
		// The log keeps the messages of earlier rows, but the text names size and alignment, so a
		// row can only match its own.
		EXPECT_THAT(messages(),
		            Contains(HasSubstr("video_vbm_malloc(" + std::to_string(size) + ", " +
		                               std::to_string(align) + ", video) failed\n")));
	}
}

TEST_F(VideoVbmTest, AnAddressNeverHandedOutIsNotFreed)
{
	uintptr_t vaddr = video_vbm_malloc(100, 64);
	ASSERT_NE(vaddr, 0u);
	// This address lies inside the reserved 164 bytes but is not the one handed out. The call must
	// log and leave the buffer known to the allocator.
	video_vbm_free(vaddr + 64);
	EXPECT_THAT(messages(), Contains(HasSubstr("video_vbm_free:can't free vaddr=")));
	VOVAlloc info{};
	EXPECT_EQ(VOV_Get_Info(&info, vaddr), 0);
	video_vbm_free(vaddr);
	video_vbm_free(0);
}

// One sum to check: now plus rel must give deadline, with nanoseconds below one second.
struct DeadlineRow {
	timespec now;
	timespec rel;
	timespec deadline;
};

TEST(VideoSemTest, TheDeadlineCarriesNanosecondsIntoSeconds)
{
	// The first row adds up to 1100000000 ns, so one second is carried and 100000000 stays. The
	// third reaches exactly 1000000000 and must carry too, leaving 0. The fourth has the largest
	// possible sum, 1999999998, which still needs only one carry.
	const DeadlineRow rows[] = {
	        {{100, 500000000}, {0, 600000000}, {101, 100000000}},
	        {{100, 0}, {0, 0}, {100, 0}},
	        {{5, 1}, {1, 999999999}, {7, 0}},
	        {{5, 999999999}, {0, 999999999}, {6, 999999998}},
	        {{0, 0}, {3, 0}, {3, 0}},
	};
	for (const auto &row : rows) {
		timespec got = video_deadline_after(row.now, row.rel);
		EXPECT_EQ(got.tv_sec, row.deadline.tv_sec);
		EXPECT_EQ(got.tv_nsec, row.deadline.tv_nsec);
	}
}

TEST(VideoSemTest, AWaitEndsAtItsDeadlineOrWithAPost)
{
	sem_t sem;
	ASSERT_EQ(sem_init(&sem, 0, 0), 0);
	timespec rel{0, 50000000};
	auto before = std::chrono::steady_clock::now();
	// Cleared so that ETIMEDOUT can only come from the wait below.
	errno = 0;
	EXPECT_EQ(video_sem_timedwait(&sem, &rel), -1);
	EXPECT_EQ(errno, ETIMEDOUT);
	// The semaphore starts at 0, so the first wait has to run out. The limit leaves 5 ms of slack
	// under the 50 ms asked for.
	EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(45));
	ASSERT_EQ(sem_post(&sem), 0);
	EXPECT_EQ(video_sem_timedwait(&sem, &rel), 0);
	sem_destroy(&sem);
}

TEST(VideoContainerTest, ElementsStartOnListZeroInOrder)
{
	vov_video_container_t *container = vov_video_container_init(4, 32);
	ASSERT_NE(container, nullptr);
	EXPECT_EQ(container->count, 4);
	vov_video_list_t *lists = container->lists;
	vov_video_list_elem_t *elem = nullptr;
	// Elements start on list 0 only, so list 1 has nothing to give.
	vov_video_list_pop_front(&lists[1].mutex, &lists[1].head, &elem);
	EXPECT_EQ(elem, nullptr);
	for (int i = 0; i < 4; i++) {
		vov_video_list_pop_front(&lists[0].mutex, &lists[0].head, &elem);
		ASSERT_EQ(elem, &container->pelem[i]);
		EXPECT_EQ(elem->size, 32);
		EXPECT_EQ(elem->link.next, &elem->link) << "popped elements link to themselves";
		auto *bytes = static_cast<const uint8_t *>(elem->data);
		EXPECT_TRUE(std::all_of(bytes, bytes + 32, [](uint8_t b) { return b == 0; }));
	}
	// elem still holds the last element here, so this shows that popping an empty list sets it to
	// null.
	vov_video_list_pop_front(&lists[0].mutex, &lists[0].head, &elem);
	EXPECT_EQ(elem, nullptr);

	// Fronts go before backs; the container's end gives the user's data to its release.
	vov_video_list_push_back(&lists[1].mutex, &lists[1].head, &container->pelem[0]);
	// List 1 now holds elements 1 and 0. Popping 1 and pushing it to the back turns that into 0
	// and 1, while element 3 stays on no list.
	vov_video_list_push_front(&lists[1].mutex, &lists[1].head, &container->pelem[1]);
	vov_video_list_push_back(&lists[2].mutex, &lists[2].head, &container->pelem[2]);
	vov_video_list_pop_front(&lists[1].mutex, &lists[1].head, &elem);
	EXPECT_EQ(elem, &container->pelem[1]);
	vov_video_list_push_back(&lists[1].mutex, &lists[1].head, elem);
	// Static because a lambda used as a plain function pointer cannot capture a local. It outlives
	// the test run, hence the clear.
	static std::vector<void *> released;
	released.clear();
	for (int i = 0; i < 4; i++)
		container->pelem[i].release = [](void *data) { released.push_back(data); };
	// The pointers are copied before the container goes. List 1 is released before list 2, each
	// from its front, and element 3 gets no release because it is on no list.
	std::vector<void *> expected = {container->pelem[0].data, container->pelem[1].data,
	                                container->pelem[2].data};
	vov_video_container_deinit(container);
	EXPECT_EQ(released, expected);
	vov_video_container_deinit(nullptr);
}

// Negative counts or sizes give null, while zero of both gives a real container whose list 0 is
// empty and which still has to be released.
TEST(VideoContainerTest, UnusableSizesGiveNoContainer)
{
	EXPECT_EQ(vov_video_container_init(-1, 8), nullptr);
	EXPECT_EQ(vov_video_container_init(2, -8), nullptr);
	vov_video_container_t *empty = vov_video_container_init(0, 0);
	ASSERT_NE(empty, nullptr);
	vov_video_list_elem_t *elem = nullptr;
	vov_video_list_pop_front(&empty->lists[0].mutex, &empty->lists[0].head, &elem);
	EXPECT_EQ(elem, nullptr);
	vov_video_container_deinit(empty);
}

} // namespace
