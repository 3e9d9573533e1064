#include <morvane/platform/stack.h>
#include "startup/dos_services.h"

namespace morvane {

namespace {

using platform::machine;
using platform::registers;
using platform::u16;

// Calls interrupt 21h with the registers set up by the caller.
registers &dos_call(machine &m) {
  m.interrupt_21h();
  return m.regs;
}

// Pointers go to DOS through DS and ES; the library's segments are put back afterwards.
struct saved_segments {
  machine &m;
  u16 ds = m.regs.ds;
  u16 es = m.regs.es;
  ~saved_segments() {
    m.regs.ds = ds;
    m.regs.es = es;
  }
};

// Makes the call and sets the error flag from the carry.
t_unsigned call_and_flag(machine &m, far_ptr<t_unsigned> error) {
  registers &r = dos_call(m);
  *error = r.carry() ? 1 : 0;
  return r.ax;
}

// Read (3Fh) or write (40h) of count bytes at buffer: the count moved, or the error code.
t_unsigned transfer(u16 function, t_unsigned handle, far_ptr<const void> buffer, t_unsigned count,
                    far_ptr<t_unsigned> error) {
  machine &m = platform::active_machine();
  saved_segments keep{m};
  m.regs.ax = static_cast<u16>(function << 8);
  m.regs.bx = handle;
  m.regs.cx = count;
  m.regs.ds = buffer.segment;
  m.regs.dx = buffer.offset;
  return call_and_flag(m, error);
}

// Services whose success has no result: 0, or the DOS error code with the flag set.
t_unsigned result_or_error(machine &m, far_ptr<t_unsigned> error) {
  t_unsigned result = call_and_flag(m, error);
  return *error != 0 ? result : t_unsigned{0};
}

void load_seek(machine &m, t_unsigned handle, t_long offset, t_int origin) {
  m.regs.ax = static_cast<u16>(0x4200 | (static_cast<u16>(origin) & 0xFF));
  m.regs.bx = handle;
  m.regs.cx = static_cast<u16>(offset.bits >> 16);
  m.regs.dx = static_cast<u16>(offset.bits);
}

void load_remove(machine &m, far_ptr<const char> path) {
  m.regs.ax = 0x4100;
  m.regs.ds = path.segment;
  m.regs.dx = path.offset;
}

void load_rename(machine &m, far_ptr<const char> old_name, far_ptr<const char> new_name) {
  m.regs.ax = 0x5600;
  m.regs.ds = old_name.segment;
  m.regs.dx = old_name.offset;
  m.regs.es = new_name.segment;
  m.regs.di = new_name.offset;
}

// 4B00h with the caller's registers and SS:SP kept and restored; `failed` receives DOS's
// carry.
t_unsigned load_and_execute(far_ptr<const char> program, far_ptr<const void> parameters,
                            bool &failed) {
  machine &m = platform::active_machine();
  // 1. The caller's registers go on the stack.
  constexpr u16 registers::*kept[] = {&registers::ds, &registers::es, &registers::bx,
                                      &registers::cx, &registers::dx, &registers::si,
                                      &registers::di, &registers::bp};
  platform::stack_frame saved(static_cast<u16>(2 * std::size(kept)));
  far_ptr<u16> slots = platform::far_cast<u16>(saved.base());
  for (u16 i = 0; i < std::size(kept); ++i) slots[i] = m.regs.*kept[i];
  // 2. SS:SP go into two words of the code segment: DOS 2 returned from exec with them
  //    destroyed, and the stack is the one place they could not be found again.
  u16 cs = m.regs.cs;
  m.write16(cs, exec_saved_sp_word, m.regs.sp);
  m.write16(cs, exec_saved_ss_word, m.regs.ss);
  // 3. Load and execute.
  m.regs.flags &= static_cast<u16>(~platform::flag_direction);
  m.regs.ax = 0x4B00;
  m.regs.ds = program.segment;
  m.regs.dx = program.offset;
  m.regs.es = parameters.segment;
  m.regs.bx = parameters.offset;
  m.interrupt_21h();
  u16 result = m.regs.ax;
  failed = m.regs.carry();
  // 4. Reload the stack with interrupts off.
  m.regs.flags &= static_cast<u16>(~platform::flag_interrupt);
  m.regs.ss = m.read16(cs, exec_saved_ss_word);
  m.regs.sp = m.read16(cs, exec_saved_sp_word);
  m.regs.flags |= platform::flag_interrupt;
  // 5. The caller's registers come back from the stack.
  for (u16 i = 0; i < std::size(kept); ++i) m.regs.*kept[i] = slots[i];
  return result;
}

}  // namespace

void os_exit(t_int status) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  m.regs.ax = static_cast<u16>(0x4C00 | (static_cast<u16>(status) & 0xFF));
  dos_call(m);
  throw platform::process_ended{static_cast<platform::u8>(status)};  // 4Ch does not return
}

t_unsigned os_open(far_ptr<const char> path, t_int access, far_ptr<t_unsigned> error) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  saved_segments keep{m};
  m.regs.ax = static_cast<u16>(0x3D00 | (static_cast<u16>(access) & 0xFF));
  m.regs.ds = path.segment;
  m.regs.dx = path.offset;
  return call_and_flag(m, error);
}

t_unsigned os_read(t_unsigned handle, far_ptr<void> buffer, t_unsigned count,
                   far_ptr<t_unsigned> error) {
  platform::return_address ra;
  return transfer(0x3F, handle, buffer, count, error);
}

t_unsigned os_write(t_unsigned handle, far_ptr<const void> buffer, t_unsigned count,
                    far_ptr<t_unsigned> error) {
  platform::return_address ra;
  return transfer(0x40, handle, buffer, count, error);
}

t_unsigned os_seek(t_unsigned handle, t_long offset, t_int origin) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  load_seek(m, handle, offset, origin);
  return dos_call(m).ax;
}

t_long os_seek_flagged(t_unsigned handle, t_long offset, t_int origin, far_ptr<t_unsigned> error) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  load_seek(m, handle, offset, origin);
  registers &r = dos_call(m);
  *error = r.carry() ? 1 : 0;
  if (r.carry()) return t_long(r.ax);
  return t_long::from_bits(static_cast<platform::u32>(r.dx) << 16 | r.ax);
}

t_unsigned os_close(t_unsigned handle) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  m.regs.ax = 0x3E00;
  m.regs.bx = handle;
  return dos_call(m).ax;
}

t_unsigned os_remove(far_ptr<const char> path) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  saved_segments keep{m};
  load_remove(m, path);
  return dos_call(m).ax;
}

t_unsigned os_remove_flagged(far_ptr<const char> path, far_ptr<t_unsigned> error) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  saved_segments keep{m};
  load_remove(m, path);
  return result_or_error(m, error);
}

t_unsigned os_rename(far_ptr<const char> old_name, far_ptr<const char> new_name) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  saved_segments keep{m};
  load_rename(m, old_name, new_name);
  return dos_call(m).ax;
}

t_unsigned os_rename_flagged(far_ptr<const char> old_name, far_ptr<const char> new_name,
                             far_ptr<t_unsigned> error) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  saved_segments keep{m};
  load_rename(m, old_name, new_name);
  return result_or_error(m, error);
}

t_unsigned os_alloc(t_unsigned size, far_ptr<far_ptr<void>> block) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  // One paragraph more than size / 16, also for a multiple of 16: size 0 asks for one.
  m.regs.ax = 0x4800;
  m.regs.bx = static_cast<u16>(size / 16 + 1);
  registers &r = dos_call(m);
  if (r.carry()) {
    *block = nullptr;
    return 0;
  }
  u16 segment = r.ax;
  *block = far_ptr<void>(segment, 0);
  return segment;
}

t_unsigned os_free(far_ptr<void> block) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  saved_segments keep{m};
  m.regs.ax = 0x4900;
  m.regs.es = static_cast<u16>(block.segment + block.offset / 16);
  return dos_call(m).ax;
}

t_unsigned os_exec(far_ptr<const char> program, far_ptr<const void> parameters) {
  platform::return_address ra;
  bool failed = false;
  return load_and_execute(program, parameters, failed);
}

t_unsigned os_exec_flagged(far_ptr<const char> program, far_ptr<const void> parameters,
                           far_ptr<t_unsigned> error) {
  platform::return_address ra;
  bool failed = false;
  t_unsigned result = load_and_execute(program, parameters, failed);
  *error = failed ? 1 : 0;
  return result;
}

t_unsigned os_child_exit_code() {
  platform::return_address ra;
  machine &m = platform::active_machine();
  m.regs.ax = 0x4D00;
  return dos_call(m).ax;
}

void os_datetime(far_ptr<date_time_record> record) {
  platform::return_address ra;
  machine &m = platform::active_machine();
  // The date first, then the time: a call across midnight gives the earlier day.
  m.regs.ax = 0x2A00;
  registers &d = dos_call(m);
  u16 year = d.cx, month = d.dh(), day = d.dl();
  record->year = year;
  record->month = month;
  record->day = day;
  m.regs.ax = 0x2C00;
  registers &t = dos_call(m);
  u16 hour = t.ch(), minute = t.cl(), second = t.dh(), hundredths = t.dl();
  record->hour = hour;
  record->minute = minute;
  record->second = second;
  record->hundredths = hundredths;
}

}  // namespace morvane
