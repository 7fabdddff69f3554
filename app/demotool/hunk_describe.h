// The structure of an AmigaOS hunk object as demotool hunk prints it: the unit, each hunk
// with its number, size and offset, relocation groups (flagging offsets outside the code
// hunk) and symbols, and where a truncated object runs past its end.
#pragma once

#include <cstdint>

// Prints the structure of the size bytes at file to standard output; 0 when the walk
// reached an end or an unknown hunk, 1 when the object is no hunk object or is cut short.
int hunkDescribe(const uint8_t* file, int64_t size);
