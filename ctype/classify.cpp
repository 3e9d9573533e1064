// isalnum to isxdigit: one read of char_class_table and one AND each. The result is the
// bit's value (isupper('A') is 0x200), not 1.
#include <morvane/ctype.h>
#include <morvane/platform/stack.h>
#include "ctype/char_tables.h"

namespace morvane {

namespace {
// The bits are independent, so one AND answers for one class. The entry of '7' is 0x459, and with
// class_digit that gives 0x008.
t_int class_of(t_int c, t_int bit) {
  return static_cast<t_int>(char_class(c) & bit);
}
}  // namespace

t_int isalnum(t_int c) {
  platform::return_address ra;
  return class_of(c, class_alnum);
}
t_int isalpha(t_int c) {
  platform::return_address ra;
  return class_of(c, class_alpha);
}
t_int iscntrl(t_int c) {
  platform::return_address ra;
  return class_of(c, class_cntrl);
}
t_int isdigit(t_int c) {
  platform::return_address ra;
  return class_of(c, class_digit);
}
t_int isgraph(t_int c) {
  platform::return_address ra;
  return class_of(c, class_graph);
}
t_int islower(t_int c) {
  platform::return_address ra;
  return class_of(c, class_lower);
}
// Differs from isgraph only for the blank, 0x20, which has the print bit but not the graph bit.
t_int isprint(t_int c) {
  platform::return_address ra;
  return class_of(c, class_print);
}
t_int ispunct(t_int c) {
  platform::return_address ra;
  return class_of(c, class_punct);
}
// A hit is 0x100, whose low byte is 0, so a caller must test the whole t_int and not narrow it to
// a byte first. The same holds for isupper and isxdigit.
t_int isspace(t_int c) {
  platform::return_address ra;
  return class_of(c, class_space);
}
t_int isupper(t_int c) {
  platform::return_address ra;
  return class_of(c, class_upper);
}
t_int isxdigit(t_int c) {
  platform::return_address ra;
  return class_of(c, class_xdigit);
}

}  // namespace morvane
