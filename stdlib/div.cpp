#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>

namespace morvane {

// One signed division: the quotient truncates toward zero, the remainder takes the
// numerator's sign. A zero denominator, or -32768 / -1 whose quotient does not fit, stops
// the machine with the divide-overflow fault, as the 8086's IDIV does.
div_t div(t_int numerator, t_int denominator) {
  platform::return_address ra;
  if (denominator == 0 || (numerator == INT16_MIN && denominator == -1)) {
    platform::divide_overflow_fault();
  }
  int n = numerator, d = denominator;  // promoted: the quotient now fits a host int
  return {static_cast<t_int>(n / d), static_cast<t_int>(n % d)};
}

// The target's long division: a zero denominator faults, -2^31 / -1 wraps to -2^31 with
// remainder 0.
ldiv_t ldiv(t_long numerator, t_long denominator) {
  platform::return_address ra;
  return {numerator / denominator, numerator % denominator};
}

}  // namespace morvane
