/* Loads and stores where target memory wraps: a word or a long at the end of a segment
   goes on at offset 0 of the same segment, a store past 1 MiB lands at the start of
   memory; and stores into the interrupt vector table, through a null pointer or a
   pointer that wraps there, are what DOS reports as a null pointer assignment. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char *argv[])
{
    unsigned char *block = malloc(65535); /* 4096 paragraphs: offsets 0 to FFFFh */
    unsigned *word = (unsigned *)(block + 0xFFFF);
    long *wide = (long *)(block + 0xFFFD);
    char *null = 0;
    unsigned char *top = (unsigned char *)0xFFFF0010L; /* linear 100000h: 0 */

    *word = 0x1234;
    printf("%02X %02X %04X\n", block[0xFFFF], block[0], *word);
    *wide = 0x11223344L;
    printf("%02X %02X %02X %02X %lX\n", block[0xFFFD], block[0xFFFE], block[0xFFFF], block[0],
           *wide);
    block[0] = 0x55;
    printf("%04X\n", *word);
    if (argc > 1) {
        null[0x400] = 1; /* the first byte past the vector table */
        top[0x3F0] = 2;  /* linear 3F0h, in the table */
        printf("%d %d\n", null[0x400], null[0x3F0]);
    }
    free(block);
    return 0;
}
