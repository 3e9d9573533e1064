// Streams: the FILE record, the standard streams, writing, reading, opening, positioning,
// file names, formatted output and formatted input.
#pragma once

#include <morvane/platform/varargs.h>
#include <morvane/stdarg.h>
#include <morvane/stddef.h>

namespace morvane {

using fpos_t = t_long;

// The stream record: 48 bytes in target memory, fields in this order.
#define MORVANE_FILE_FIELDS(F)  \
  F(t_unsigned, handle)         \
  F(t_unsigned, bypass_ok)      \
  F(t_unsigned, quick_line)     \
  F(t_unsigned, text_mode)      \
  F(t_unsigned, slot)           \
  F(t_long, buf_file_pos)       \
  F(far_ptr<char>, data_start)  \
  F(t_unsigned, buf_size)       \
  F(far_ptr<char>, cursor)      \
  F(far_ptr<char>, data_end)    \
  F(t_unsigned, error_flag)     \
  F(t_unsigned, eof_flag)       \
  F(t_int, pushback)            \
  F(t_unsigned, buf_mode)       \
  F(far_ptr<char>, buf_storage) \
  F(t_unsigned, strip_newline)  \
  F(t_unsigned, direction)      \
  F(t_unsigned, update)         \
  F(t_unsigned, user_buffer)
MORVANE_RECORD(FILE, MORVANE_FILE_FIELDS)
static_assert(FILE::record_size == 48);

// The standard streams: far pointers kept in the library's static data.
far_ptr<FILE> stdin_stream();
far_ptr<FILE> stdout_stream();
far_ptr<FILE> stderr_stream();

t_int ferror(far_ptr<FILE> stream);
t_int feof(far_ptr<FILE> stream);
void clearerr(far_ptr<FILE> stream);
t_int fflush(far_ptr<FILE> stream);
t_int fclose(far_ptr<FILE> stream);

size_t fwrite(far_ptr<const void> data, size_t size, size_t nmemb, far_ptr<FILE> stream);
t_int fputc(t_int c, far_ptr<FILE> stream);
t_int putc(t_int c, far_ptr<FILE> stream);
t_int putchar(t_int c);
t_int fputs(far_ptr<const char> s, far_ptr<FILE> stream);
t_int puts(far_ptr<const char> s);

size_t fread(far_ptr<void> data, size_t size, size_t nmemb, far_ptr<FILE> stream);
t_int fgetc(far_ptr<FILE> stream);
t_int getc(far_ptr<FILE> stream);
t_int getchar();
t_int ungetc(t_int c, far_ptr<FILE> stream);
far_ptr<char> fgets(far_ptr<char> s, t_int n, far_ptr<FILE> stream);
far_ptr<char> gets(far_ptr<char> s);

t_long ftell(far_ptr<FILE> stream);
t_int fseek(far_ptr<FILE> stream, t_long offset, t_int origin);
t_int fgetpos(far_ptr<FILE> stream, far_ptr<fpos_t> pos);
t_int fsetpos(far_ptr<FILE> stream, far_ptr<const fpos_t> pos);
void rewind(far_ptr<FILE> stream);
void perror(far_ptr<const char> s);
t_int remove(far_ptr<const char> name);
t_int rename(far_ptr<const char> old_name, far_ptr<const char> new_name);
far_ptr<char> tmpnam(far_ptr<char> s);

far_ptr<FILE> fopen(far_ptr<const char> name, far_ptr<const char> mode);
far_ptr<FILE> freopen(far_ptr<const char> name, far_ptr<const char> mode, far_ptr<FILE> stream);
far_ptr<FILE> tmpfile();
t_int setvbuf(far_ptr<FILE> stream, far_ptr<char> buf, t_int mode, size_t size);
t_int setbuf(far_ptr<FILE> stream, far_ptr<char> buf);

t_int vfprintf(far_ptr<FILE> stream, far_ptr<const char> format, va_list args);
t_int vsprintf(far_ptr<char> buffer, far_ptr<const char> format, va_list args);

// The variadic entry points push their arguments on the target stack, as a C caller
// would, then hold their return address, and hand the callee a va_list over them.
template <class... A>
t_int printf(far_ptr<const char> format, const A &...args) {
  return platform::call_variadic([&](va_list ap) { return vfprintf(stdout_stream(), format, ap); },
                                 args...);
}
template <class... A>
t_int fprintf(far_ptr<FILE> stream, far_ptr<const char> format, const A &...args) {
  return platform::call_variadic([&](va_list ap) { return vfprintf(stream, format, ap); }, args...);
}
template <class... A>
t_int sprintf(far_ptr<char> buffer, far_ptr<const char> format, const A &...args) {
  return platform::call_variadic([&](va_list ap) { return vsprintf(buffer, format, ap); }, args...);
}

// The loop behind the scanf family: walks the format over the characters of the stream,
// or of the string when the stream is null, and returns the number of conversions stored.
t_int scan_engine(far_ptr<const char> format, va_list args, far_ptr<FILE> stream,
                  far_ptr<const char> string);

// Each conversion argument is a far pointer: %s takes a far char pointer, %d a far int
// pointer.
template <class... A>
t_int scanf(far_ptr<const char> format, const A &...args) {
  return platform::call_variadic(
      [&](va_list ap) { return scan_engine(format, ap, stdin_stream(), nullptr); }, args...);
}
template <class... A>
t_int fscanf(far_ptr<FILE> stream, far_ptr<const char> format, const A &...args) {
  return platform::call_variadic(
      [&](va_list ap) { return scan_engine(format, ap, stream, nullptr); }, args...);
}
template <class... A>
t_int sscanf(far_ptr<const char> string, far_ptr<const char> format, const A &...args) {
  return platform::call_variadic(
      [&](va_list ap) { return scan_engine(format, ap, nullptr, string); }, args...);
}

// The far entry points of the variadic functions: what a C program's pointer to printf
// and the rest calls, with every argument pushed on the stack.
t_int printf_entry(platform::variadic_args<4> arguments);
t_int fprintf_entry(platform::variadic_args<4, 4> arguments);
t_int sprintf_entry(platform::variadic_args<4, 4> arguments);
t_int scanf_entry(platform::variadic_args<4> arguments);
t_int fscanf_entry(platform::variadic_args<4, 4> arguments);
t_int sscanf_entry(platform::variadic_args<4, 4> arguments);

}  // namespace morvane

#undef EOF
#define EOF (-1)
#undef BUFSIZ
#define BUFSIZ 6144
#undef _IOFBF
#define _IOFBF 1
#undef _IOLBF
#define _IOLBF 2
#undef _IONBF
#define _IONBF 3
#undef SEEK_SET
#define SEEK_SET 0
#undef SEEK_CUR
#define SEEK_CUR 1
#undef SEEK_END
#define SEEK_END 2
#undef FOPEN_MAX
#define FOPEN_MAX 40
#undef FILENAME_MAX
#define FILENAME_MAX 128
#undef L_tmpnam
#define L_tmpnam 13
#undef TMP_MAX
#define TMP_MAX 25
#undef stdin
#define stdin (::morvane::stdin_stream())
#undef stdout
#define stdout (::morvane::stdout_stream())
#undef stderr
#define stderr (::morvane::stderr_stream())
