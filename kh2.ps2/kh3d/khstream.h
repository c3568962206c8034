// The render stream buffers: two frame buffers that the frame's chain and
// the data its packets refer to are built in, one while the other is drawn.
#pragma once

extern unsigned char *rndrstream_a, *rndrstream_b;
extern int rndrstream_buffid;          // the buffer this frame is built in
extern int khrndr_maxstreamsize;       // bytes of each buffer
extern unsigned char *frame_base;      // first byte written this frame
extern unsigned char *rndrstream_free; // 16-byte aligned

void KhRndrStreamInit(int size);
void KhRndrInitStreams(void);
void KhRndrSwapStreamBuffers(void);

// qwords quadwords at the free pointer, valid until this buffer is built
// again; there is no bound check.
void *KhRndrStreamAlloc(int qwords);
