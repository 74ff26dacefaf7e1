// Facts of the machine and the process's one-time library start-up.
#pragma once

// Processors online, at least 1.
int GetCPUCount();

// One-time media library start-up at SDK start. The codec and format
// libraries in use register their codecs, parsers, formats and protocols by
// themselves, so nothing is left to do here; the call stays for the start-up
// order of the registry. The argument is not read.
void InitFFmpegAndLock(void* unused);
