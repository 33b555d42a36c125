// Registration of encoder channels with groups, and the switch that lets frames reach them.
#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

// Runs CHANGE under the lock of the channel's group, when it has one, so the group's data update
// sees the change between two frames.
template <typename Change>
void under_group_lock(EncChannel *chn, Change change)
{
	EncGroupRec *group = chn->group.load();
	if (!group) {
		change();
		return;
	}
	std::lock_guard lock(group->lock);
	change();
}

} // namespace

void enc_stop_receiving(EncChannel *chn)
{
	under_group_lock(chn, [chn] { chn->recvStarted.store(0); });
}

int enc_group_members(int grp, EncGroupMember out[kEncGroupSlots])
{
	EncoderDev *dev = encoder_dev();
	if (!dev || grp < 0 || grp >= kEncGroups)
		return -1;
	EncGroupRec &rec = dev->groups[grp];
	std::lock_guard lock(rec.lock);
	int count = 0;
	for (EncChannel *chn : rec.chn) {
		if (!chn || !chn->registered.load())
			continue;
		out[count++] = {chn->index.load(), chn->recvStarted.load() != 0};
	}
	return count;
}

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_RegisterChn(int encGroup, int encChn)
{
	if (encGroup < 0 || encGroup >= kEncGroups) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid Encoder Group Num: %d\n", encGroup);
		return -1;
	}
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	EncoderDev *dev = encoder_dev();
	if (!dev) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid Encoder\n");
		return -1;
	}
	EncGroupRec &group = dev->groups[encGroup];
	std::lock_guard lock(group.lock);
	if (chn->registered.load()) {
		ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d has been registered\n", encChn);
		return -1;
	}
	for (EncChannel *&slot : group.chn) {
		if (slot)
			continue;
		slot = chn;
		group.channelCount++;
		chn->group.store(&group);
		chn->registered.store(1);
		return 0;
	}
	ENC_LOG(VOV_LOG_ERROR, "Encoder Group%d is full\n", encGroup);
	return -1;
}

extern "C" int VOV_Encoder_UnRegisterChn(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	EncGroupRec *group = chn->group.load();
	if (!group || !chn->registered.load()) {
		ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d hasn't been registered\n", encChn);
		return -1;
	}
	std::lock_guard lock(group->lock);
	for (EncChannel *&slot : group->chn) {
		if (slot != chn)
			continue;
		slot = nullptr;
		group->channelCount--;
		break;
	}
	chn->group.store(nullptr);
	chn->registered.store(0);
	return 0;
}

extern "C" int VOV_Encoder_StartRecvPic(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	under_group_lock(chn, [chn] {
		chn->rate.request_key_frame();
		chn->recvStarted.store(1);
	});
	return 0;
}

extern "C" int VOV_Encoder_StopRecvPic(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	enc_stop_receiving(chn);
	// What is still in flight is read and given back; streams a reader holds are its own to
	// give back, and a reader that takes a stream first leaves nothing to wait for.
	enc_drain_streams(chn, UINT64_MAX, true);
	return 0;
}
