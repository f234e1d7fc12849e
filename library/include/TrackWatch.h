// Test aid of the tracked buffers (ReserveMemory.h): a watch over this module's tracked buffers,
// told each request's size before it is served; a false answer fails the request as if memory
// were exhausted. Null removes it. The fuzz driver holds the readers to a bound with it.
#pragma once

typedef bool (*TrackWatch)(unsigned long bytes);
void TrackSetWatch(TrackWatch watch);
