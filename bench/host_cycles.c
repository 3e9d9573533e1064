/* The host's own "callcycles N": opens CYCLE.TXT, reads its first line and closes it, N
   times, on the host C library. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  long cycles = argc > 1 ? atol(argv[1]) : 0;
  char line[80];
  for (long i = 0; i < cycles; i++) {
    FILE *f = fopen("CYCLE.TXT", "r");
    if (f == NULL) return 1;
    if (fgets(line, sizeof line, f) == NULL) line[0] = '\0';
    fclose(f);
  }
  return 0;
}
