// A standard error that refuses a given number of writes, then works again:
// the probe puts its own write in front of the system's (write(2) on POSIX,
// WriteFile on Windows), and that wrapper fails the next `count` writes to
// standard error.
#pragma once

void failNextStderrWrites(int count);
