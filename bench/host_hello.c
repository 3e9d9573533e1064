/* The host's own hello, built with gcc -O2 on the host C library: what a whole hello
   process costs when nothing is emulated. */
#include <stdio.h>

int main(void) {
  printf("hello, world\n");
  return 0;
}
