/* Audio buffer lists: a ring of fixed nodes moving between a free list and a filled list. Nodes
 * of a ring live in one allocation; the lists have no lock of their own. Defined in abuf.cpp. */
#ifndef ZERCAM_VOV_AUDIO_ABUF_H
#define ZERCAM_VOV_AUDIO_ABUF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AudioBufList AudioBufList;

typedef struct AudioBufNode {
	int32_t index;
	AudioBufList *owner;
	struct AudioBufNode *next;
	void *info;
	void *data;
} AudioBufNode;

struct AudioBufList {
	uint32_t count;
	int32_t data_size;
	int32_t info_size;
	AudioBufNode *head;
	AudioBufNode *tail;
};

typedef struct {
	AudioBufList *free_list;
	AudioBufList *filled_list;
} AudioBuf;

enum { AUDIO_BUF_FREE = 0, AUDIO_BUF_FILLED = 1 };

AudioBuf *audio_buf_create(uint32_t count, int32_t data_size, int32_t info_size);
void audio_buf_destroy(AudioBuf *ab);
AudioBufNode *audio_buf_get(AudioBuf *ab, int type);
void audio_buf_put(AudioBuf *ab, AudioBufNode *node, int type);
AudioBufNode *audio_buf_peek(AudioBuf *ab, int type);
uint32_t audio_buf_count(AudioBuf *ab, int type);
void audio_buf_flush(AudioBuf *ab);

AudioBufList *audio_buf_list_create(uint32_t count, int32_t data_size, int32_t info_size);
void audio_buf_list_destroy(AudioBufList *blist);
AudioBufNode *audio_buf_list_get(AudioBufList *blist);
void audio_buf_list_put(AudioBufList *bl, AudioBufNode *n);
AudioBufNode *audio_buf_list_peek(AudioBufList *blist);
uint32_t audio_buf_list_count(AudioBufList *blist);

void *audio_buf_node_info(AudioBufNode *node);
void *audio_buf_node_data(AudioBufNode *node);
int audio_buf_node_index(AudioBufNode *node);

#ifdef __cplusplus
}
#endif

#endif
