/* The floor for the program's whole run: the same 63 bytes, one write. */
#include <unistd.h>

int main(void) {
  static const char lines[] =
      "result:0\nresult:1\nresult:3\nresult:3\nresult:4\nresult:5\nresult:6\n";
  return write(1, lines, sizeof lines - 1) == (ssize_t)(sizeof lines - 1) ? 0 : 1;
}
