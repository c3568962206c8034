// The GIF: three paths into the GS (1 from VU1's XGKICK, 2 from VIF1's
// DIRECT, 3 from DMA channel 2), each taking GIF packets quadword by
// quadword, so a packet may arrive in pieces.
#pragma once

#include <cstdint>

enum { HOST_GIF_PATH1 = 1, HOST_GIF_PATH2 = 2, HOST_GIF_PATH3 = 3 };

// One quadword; 1 when it ended a packet (the end of the data of a tag with EOP).
int HostGifSendQuadword(int path, const uint32_t *quadword);
void HostGifSend(int path, const uint32_t *quadwords, unsigned int count);

// 1 when every path waits for a GIF tag: a recorded frame may start here.
int HostGifBetweenPackets(void);
