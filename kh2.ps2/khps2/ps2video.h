// The video module of the console layer. So far: the user stopwatch on
// timer 0, with which loaders time their work.
#pragma once

// Restarts timer 0 as a stopwatch on the bus clock; from then on it no
// longer counts scan lines.
void timeUserReset(void);
// Bus-clock ticks since the reset, 16 bits.
int timeUserRead(void);
