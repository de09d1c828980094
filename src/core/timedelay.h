#pragma once

// Blocks the calling thread for n seconds, as n waits of one second each
// (none when n is 0 or less), without processing window messages; returns true.
// A thread whose stop has been requested (core/uithread.h) stops waiting.
// Tests may shorten the second: MW_SECOND_MS=<milliseconds> in the environment.
bool TimeDelay(int n);

// Length of one TimeDelay second in milliseconds (1000 unless shortened).
int timeDelaySecondMs();

// The wait between two attempts of a retry rule: n seconds as TimeDelay,
// then up to a quarter of a second more, drawn anew at every call. Copies of
// the program that a full server refused at the same moment would otherwise
// all come back at the same moment, every time, and find it full again; the
// extra part spreads them out and never shortens the wait. Returns true.
bool RetryDelay(int n);
