/* General utilities: memory, the environment and commands, process end, numeric
   conversion (no blanks, sign, point or exponent), sorting and searching, random
   numbers, integer arithmetic, one-byte multibyte characters. */
#ifndef __MORVANE_STDLIB_H
#define __MORVANE_STDLIB_H
#ifndef __MORVANE_SIZE_T
#define __MORVANE_SIZE_T
typedef unsigned int size_t;
#endif
#ifndef NULL
#define NULL ((void *)0)
#endif
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 32767
#define MB_CUR_MAX 1

typedef struct {
  int quot;
  int rem;
} div_t;
typedef struct {
  long quot;
  long rem;
} ldiv_t;

void *malloc(size_t n);
void free(void *p);
void *calloc(size_t nmemb, size_t size);
void *realloc(void *p, size_t n);
int atexit(void (*func)(void));
void exit(int status);
void abort(void);
char *getenv(const char *name);
int system(const char *command);
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
void *bsearch(const void *key, const void *base, size_t count, size_t size,
              int (*compare)(const void *, const void *));
void srand(unsigned int seed);
int rand(void);
int abs(int x);
long labs(long x);
div_t div(int numerator, int denominator);
ldiv_t ldiv(long numerator, long denominator);
/* The target's wide character is one byte: these take char where C has wchar_t. */
int mblen(const char *s, size_t n);
int mbtowc(char *pwc, const char *s, size_t n);
int wctomb(char *s, char wc);
size_t mbstowcs(char *dst, const char *src, size_t n);
size_t wcstombs(char *dst, const char *src, size_t n);
long strtol(const char *s, char **end, int base);
unsigned long strtoul(const char *s, char **end, int base);
double strtod(const char *s, char **end);
int atoi(const char *s);
long atol(const char *s);
double atof(const char *s);
#endif
