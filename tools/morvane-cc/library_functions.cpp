#include "library_functions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace morvane::cc {

namespace {

// Every function of the library's C headers. The names that begin with __morvane_ are
// the functions behind its macros (stdin, errno, assert, SIG_DFL ...).
constexpr std::array<std::string_view, 113> library_names = {
    "__morvane_assert_fail", "__morvane_default_signal_handler", "__morvane_errno_location",
    "__morvane_error_signal_handler", "__morvane_ignore_signal_handler", "__morvane_stderr_stream",
    "__morvane_stdin_stream", "__morvane_stdout_stream", "abort", "abs", "atexit", "atof", "atoi",
    "atol", "bsearch", "calloc", "clearerr", "div", "exit", "fclose", "feof", "ferror", "fflush",
    "fgetc", "fgetpos", "fgets", "fopen", "fprintf", "fputc", "fputs", "fread", "free", "freopen",
    "fscanf", "fseek", "fsetpos", "ftell", "fwrite", "getc", "getchar", "getenv", "gets",
    "isalnum", "isalpha", "iscntrl", "isdigit", "isgraph", "islower", "isprint", "ispunct",
    "isspace", "isupper", "isxdigit", "labs", "ldiv", "malloc", "mblen", "mbstowcs", "mbtowc",
    "memchr", "memcmp", "memcpy", "memmove", "memset", "perror", "printf", "putc", "putchar",
    "puts", "qsort", "raise", "rand", "realloc", "remove", "rename", "rewind", "scanf", "setbuf",
    "setvbuf", "signal", "sprintf", "srand", "sscanf", "strcat", "strchr", "strcmp", "strcoll",
    "strcpy", "strcspn", "strerror", "strlen", "strncat", "strncmp", "strncpy", "strpbrk",
    "strrchr", "strspn", "strstr", "strtod", "strtok", "strtol", "strtoul", "strxfrm", "system",
    "tmpfile", "tmpnam", "tolower", "toupper", "ungetc", "vfprintf", "vsprintf", "wcstombs",
    "wctomb"};

struct variadic_entry {
  std::string_view name;
  unsigned fixed;
  const char *entry;
};
constexpr std::array<variadic_entry, 6> variadic_functions = {{
    {"fprintf", 2, "fprintf_entry"},
    {"fscanf", 2, "fscanf_entry"},
    {"printf", 1, "printf_entry"},
    {"scanf", 1, "scanf_entry"},
    {"sprintf", 2, "sprintf_entry"},
    {"sscanf", 2, "sscanf_entry"},
}};

const variadic_entry *find_variadic(llvm::StringRef name) {
  for (const variadic_entry &v : variadic_functions)
    if (v.name == std::string_view(name.data(), name.size())) return &v;
  return nullptr;
}

}  // namespace

bool is_library_name(llvm::StringRef name) {
  std::string_view n(name.data(), name.size());
  return std::find(library_names.begin(), library_names.end(), n) != library_names.end();
}

bool library_is_variadic(llvm::StringRef name) { return find_variadic(name) != nullptr; }

unsigned library_fixed_arguments(llvm::StringRef name) {
  const variadic_entry *v = find_variadic(name);
  return v ? v->fixed : 0;
}

const char *library_far_entry(llvm::StringRef name) {
  const variadic_entry *v = find_variadic(name);
  return v ? v->entry : nullptr;
}

}  // namespace morvane::cc
