#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "ctype/char_tables.h"
#include "stdlib/number_scan.h"

namespace morvane {

namespace {

using platform::u8;

// Takes the digit c into value, or answers false when c is no digit.
bool take_digit(double &value, u8 c) {
  if (!(char_class(c) & class_digit)) return false;
  value = value * 10.0 + static_cast<double>(c - '0');
  return true;
}

}  // namespace

// Digits only: no sign, point or exponent. The value is the target's IEEE double; a long
// run grows to infinity.
double strtod(far_ptr<const char> s, far_ptr<far_ptr<char>> end) {
  platform::return_address ra;
  double value = 0.0;
  scan_number(s, end, [&](u8 c) { return take_digit(value, c); });
  return value;
}

}  // namespace morvane
