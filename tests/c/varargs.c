/* A program's own variadic functions take their arguments from the target stack. */
#include <stdio.h>
#include <stdarg.h>

/* The one buffer behind format: its result stays valid until the next call overwrites it, and the
   formatted text with its NUL must fit in 100 bytes. */
static char line[100];

/* count must equal the number of int arguments that follow, since nothing else marks their end;
   zero or less gives 0. */
int sum(int count, ...)
{
    va_list ap;
    int total = 0;
    va_start(ap, count);
    while (count-- > 0)
        total += va_arg(ap, int);
    va_end(ap);
    return total;
}

void mixed(const char *tag, ...)
{
    va_list ap;
    long l;
    double d;
    char *s;
    va_start(ap, tag);
    /* The va_arg types must follow the caller's argument order and sizes: a long, a double and a
       pointer are 4, 8 and 4 bytes on the stack. */
    l = va_arg(ap, long);
    d = va_arg(ap, double);
    s = va_arg(ap, char *);
    va_end(ap);
    printf("%s %ld %d %s\n", tag, l, (int)(d * 10), s);
}

char *format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsprintf(line, fmt, ap);
    va_end(ap);
    return line;
}

int report(FILE *to, const char *fmt, ...)
{
    va_list ap;
    int n;
    va_start(ap, fmt);
    /* Hands the va_list on, so vfprintf fetches the arguments and its character count becomes the
       result. */
    n = vfprintf(to, fmt, ap);
    va_end(ap);
    return n;
}

int (*print)(const char *, ...) = printf;

int main(void)
{
    int (*variadic)(int, ...) = sum;
    int (*format_to)(char *, const char *, ...) = sprintf;
    char small[16];
    format_to(small, "%d:%s", 5, "five");
    print("%s %s %ld\n", "through a pointer", small, 9L);
    printf("%d %d\n", sum(3, 10, 20, 30), variadic(2, 5, 6));
    mixed("mixed", 123456L, 2.5, "text");
    printf("[%s]\n", format("%d-%s-%c-%ld", 42, "x", 'y', 70000L));
    printf("%d\n", report(stdout, "%s %d\n", "reported", 7));
    return 0;
}
