#pragma once

// Blocks the calling thread for n seconds, as n waits of one second each
// (none when n is 0 or less), without processing window messages; returns true.
// Tests may shorten the second: MW_SECOND_MS=<milliseconds> in the environment.
bool TimeDelay(int n);

// Length of one TimeDelay second in milliseconds (1000 unless shortened).
int timeDelaySecondMs();
