// The far entry points of the variadic functions: the caller pushed every argument, the
// fixed ones first; each takes its fixed arguments off the list and hands on the rest.
#include <morvane/stdio.h>

namespace morvane {

namespace {

template <class T>
T take(va_list &args) {
  return platform::va_take<T>(args);
}

}  // namespace

t_int printf_entry(platform::variadic_args<4> arguments) {
  va_list args = arguments.at;
  auto format = take<far_ptr<const char>>(args);
  return vfprintf(stdout_stream(), format, args);
}

t_int fprintf_entry(platform::variadic_args<4, 4> arguments) {
  va_list args = arguments.at;
  auto stream = take<far_ptr<FILE>>(args);
  auto format = take<far_ptr<const char>>(args);
  return vfprintf(stream, format, args);
}

t_int sprintf_entry(platform::variadic_args<4, 4> arguments) {
  va_list args = arguments.at;
  auto buffer = take<far_ptr<char>>(args);
  auto format = take<far_ptr<const char>>(args);
  return vsprintf(buffer, format, args);
}

t_int scanf_entry(platform::variadic_args<4> arguments) {
  va_list args = arguments.at;
  auto format = take<far_ptr<const char>>(args);
  return scan_engine(format, args, stdin_stream(), nullptr);
}

t_int fscanf_entry(platform::variadic_args<4, 4> arguments) {
  va_list args = arguments.at;
  auto stream = take<far_ptr<FILE>>(args);
  auto format = take<far_ptr<const char>>(args);
  return scan_engine(format, args, stream, nullptr);
}

t_int sscanf_entry(platform::variadic_args<4, 4> arguments) {
  va_list args = arguments.at;
  auto string = take<far_ptr<const char>>(args);
  auto format = take<far_ptr<const char>>(args);
  return scan_engine(format, args, nullptr, string);
}

}  // namespace morvane
