/* Streams: opening, reading, writing, positioning, file names, formatted output and
   input. fopen opens existing files only, in every mode. */
#ifndef __MORVANE_STDIO_H
#define __MORVANE_STDIO_H
#ifndef __MORVANE_SIZE_T
#define __MORVANE_SIZE_T
typedef unsigned int size_t;
#endif
#ifndef NULL
#define NULL ((void *)0)
#endif
typedef __builtin_va_list __morvane_va_list;
typedef struct __morvane_file FILE;
typedef long fpos_t;

#define EOF (-1)
#define BUFSIZ 6144
#define _IOFBF 1
#define _IOLBF 2
#define _IONBF 3
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define FOPEN_MAX 40
#define FILENAME_MAX 128
#define L_tmpnam 13
#define TMP_MAX 25

FILE *__morvane_stdin_stream(void);
FILE *__morvane_stdout_stream(void);
FILE *__morvane_stderr_stream(void);
#define stdin (__morvane_stdin_stream())
#define stdout (__morvane_stdout_stream())
#define stderr (__morvane_stderr_stream())

int ferror(FILE *stream);
int feof(FILE *stream);
void clearerr(FILE *stream);
int fflush(FILE *stream);
int fclose(FILE *stream);
size_t fwrite(const void *data, size_t size, size_t nmemb, FILE *stream);
int fputc(int c, FILE *stream);
int putc(int c, FILE *stream);
int putchar(int c);
int fputs(const char *s, FILE *stream);
int puts(const char *s);
size_t fread(void *data, size_t size, size_t nmemb, FILE *stream);
int fgetc(FILE *stream);
int getc(FILE *stream);
int getchar(void);
int ungetc(int c, FILE *stream);
char *fgets(char *s, int n, FILE *stream);
char *gets(char *s);
long ftell(FILE *stream);
int fseek(FILE *stream, long offset, int origin);
int fgetpos(FILE *stream, fpos_t *pos);
int fsetpos(FILE *stream, const fpos_t *pos);
void rewind(FILE *stream);
void perror(const char *s);
int remove(const char *name);
int rename(const char *old_name, const char *new_name);
char *tmpnam(char *s);
FILE *fopen(const char *name, const char *mode);
FILE *freopen(const char *name, const char *mode, FILE *stream);
FILE *tmpfile(void);
int setvbuf(FILE *stream, char *buf, int mode, size_t size);
int setbuf(FILE *stream, char *buf);
int printf(const char *format, ...);
int fprintf(FILE *stream, const char *format, ...);
int sprintf(char *buffer, const char *format, ...);
int vfprintf(FILE *stream, const char *format, __morvane_va_list args);
int vsprintf(char *buffer, const char *format, __morvane_va_list args);
int scanf(const char *format, ...);
int fscanf(FILE *stream, const char *format, ...);
int sscanf(const char *string, const char *format, ...);

/* C90 lets these be macros: each is one call of fgetc or fputc, with no call of the
   function of its name around it. The functions stay, for their addresses and after
   #undef. */
#define getc(stream) fgetc(stream)
#define getchar() fgetc(stdin)
#define putc(c, stream) fputc(c, stream)
#define putchar(c) fputc(c, stdout)
#endif
