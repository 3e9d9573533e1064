/* Strings and memory blocks. Characters compare as unsigned chars; the comparisons
   return -1, 0 or 1. */
#ifndef __MORVANE_STRING_H
#define __MORVANE_STRING_H
#ifndef __MORVANE_SIZE_T
#define __MORVANE_SIZE_T
/* Declares the string and memory functions; size_t is 16 bits, so a count stops at 65535. */
typedef unsigned int size_t;
#endif
#ifndef NULL
#define NULL ((void *)0)
#endif
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
char *strcpy(char *dst, const char *src);
/* With n or more characters in src, dst gets no terminator: n = 3 with "abc" stores just those
   three. */
char *strncpy(char *dst, const char *src, size_t n);
char *strcat(char *dst, const char *src);
/* n bounds the characters taken from src; the terminator is extra, so n = 3 can write 4 bytes. */
char *strncat(char *dst, const char *src, size_t n);
int memcmp(const void *a, const void *b, size_t n);
int strcmp(const char *a, const char *b);
int strcoll(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
size_t strxfrm(char *dst, const char *src, size_t n);
void *memchr(const void *s, int c, size_t n);
char *strchr(const char *s, int c);
size_t strcspn(const char *s, const char *set);
char *strpbrk(const char *s, const char *set);
char *strrchr(const char *s, int c);
size_t strspn(const char *s, const char *set);
char *strstr(const char *s, const char *sub);
/* Cuts s in place and remembers where it stopped; a null s continues that string. */
char *strtok(char *s, const char *delims);
void *memset(void *s, int c, size_t n);
char *strerror(int errnum);
size_t strlen(const char *s);
#endif
