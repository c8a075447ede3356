// A standard error that refuses a given number of writes, then works again:
// the probe links its own write(2) ahead of the C library's, and that wrapper
// fails the next `count` writes to descriptor 2 with EIO.
#pragma once

void failNextStderrWrites(int count);
