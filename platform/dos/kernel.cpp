/*
 * Routes each INT 21h call from the machine to the service that AH selects, and keeps a record of
 * it. The constructor prepares the arena and handle tables before it hooks the interrupt, and the
 * destructor unhooks it before closing host descriptors. In between, the dispatcher works on the
 * machine's registers in place: a service leaves its result there, or an error code with carry
 * set. The registers before and after a call go into an entry, which can be printed as a trace
 * line, stored for later inspection, or both.
 */
#include <unistd.h>

#include <morvane/platform/dos.h>
#include "platform/dos/kernel_state.h"

namespace morvane::platform {

dos::dos(machine &m, settings s, kernel_io io, clock_source clock)
    : machine_(m),
      settings_(s),
      io_(std::move(io)),
      clock_(std::move(clock)),
      drive_(io_.drive_root) {
  // The limits are clamped before anything uses them. file_for checks handles against
  // handle_table_size alone, so a larger value would let it read past the slot's own table.
  settings_.handle_table_size = std::min(settings_.handle_table_size, max_handle_table_size);
  settings_.memory_top = std::min(settings_.memory_top, top_of_memory);
  settings_.file_limit = std::min(settings_.file_limit, max_dos_file_size);
  init_arena();
  init_handles();
  programs_.push_back(command_interpreter());
  machine_.set_interrupt_21h([this](registers &r) { interrupt(r); });
}

dos::~dos() {
  // The hook holds this object's pointer, so it goes first. Slots in files_ may be empty, because
  // release_file resets them and leaves the vector's length alone.
  machine_.set_interrupt_21h(nullptr);
  for (auto &f : files_) {
    if (f && f->fd >= 0) ::close(f->fd);
  }
}

void dos::fail(registers &r, u16 error) {
  r.ax = error;
  r.set_carry(true);
}

void dos::record(call_entry call) {
  // The line is built before the entry is moved into calls_, as the move may empty its strings.
  if (settings_.trace) machine_.diagnostics().write(trace_line(call) + "\n");
  if (settings_.record_calls) calls_.push_back(std::move(call));
}

void dos::interrupt(registers &r) {
  call_entry call;
  // The copy is taken before carry is cleared, so the entry keeps the caller's own flags. Clearing
  // carry up front means a service reports success simply by not calling fail.
  call.in = r;
  call.psp = processes_.empty() ? 0 : processes_.back().psp;
  r.set_carry(false);
  switch (r.ah()) {
    case 0x30:
      // The high byte of dos_version lands in AL and the low byte in AH: 0x031E gives AL=03 and
      // AH=1E, which is 3.30.
      r.set_ah_al(static_cast<u8>(settings_.dos_version),
                  static_cast<u8>(settings_.dos_version >> 8));
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x2A: {
      date_time d = clock_();
      r.cx = d.year;
      // Month goes in DH and day in DL, so 25 December gives DX=0C19.
      r.dx = static_cast<u16>(d.month << 8 | d.day);
      r.set_ah_al(r.ah(), d.weekday);
      break;
    }
    case 0x2C: {
      date_time d = clock_();
      r.cx = static_cast<u16>(d.hour << 8 | d.minute);
      r.dx = static_cast<u16>(d.second << 8 | d.hundredths);
      break;
    }
    case 0x48:
      memory_allocate(r);
      break;
    case 0x49:
      memory_free(r);
      break;
    case 0x4A:
      memory_resize(r);
      break;
    case 0x3D:
      file_open(r, call);
      break;
    case 0x3E:
      file_close(r);
      break;
    case 0x3F:
      file_read(r, call);
      break;
    case 0x40:
      file_write(r, call);
      break;
    case 0x41:
      file_delete(r, call);
      break;
    case 0x42:
      file_seek(r);
      break;
    case 0x56:
      file_rename(r, call);
      break;
    case 0x4B:
      if (r.al() != 0) {
        fail(r, dos_invalid_function);
        break;
      }
      exec(r, call);
      return;  // exec records its own entry around the child's calls
    case 0x4C:
      // The entry is recorded before terminate runs, and the return skips the shared record below,
      // which would log the call twice.
      call.out = r;
      record(std::move(call));
      terminate(r);
      return;
    case 0x4D:
      child_exit_code(r);
      break;
    default:
      fail(r, dos_invalid_function);
      break;
  }
  call.out = r;
  record(std::move(call));
}

// The machine's registers are overwritten and stay as the call left them; a caller that needs the
// old ones must save them.
registers dos_call(machine &m, registers in) {
  active_scope scope(m);
  m.regs = in;
  m.interrupt_21h();
  return m.regs;
}

// The limit counts input bytes, not output characters, so escapes can make the text longer than
// 64. The dots follow the closing quote to mark a cut, and a byte such as 0x1A prints as \x1A.
std::string quoted(std::string_view bytes) {
  constexpr std::size_t shown = 64;
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < shown; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        }
    }
  }
  out += '"';
  if (bytes.size() > shown) out += "...";
  return out;
}

namespace {

std::string word(const char *name, u16 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%s=%04X", name, v);
  return text;
}

std::string byte_reg(const char *name, u8 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%s=%02X", name, v);
  return text;
}

}  // namespace

// The service is chosen by the AH of the incoming registers, since a result in AX has usually
// overwritten it by the end.
std::string dos::trace_line(const call_entry &c) {
  const registers &in = c.in;
  const registers &out = c.out;
  const char *name = "?";
  std::vector<std::string> args, results;
  bool show_data = false;
  switch (in.ah()) {
    case 0x30:
      name = "version";
      break;
    case 0x2A:
      name = "date";
      results = {word("CX", out.cx), word("DX", out.dx)};
      break;
    case 0x2C:
      name = "time";
      results = {word("CX", out.cx), word("DX", out.dx)};
      break;
    case 0x48:
      name = "alloc";
      args = {word("BX", in.bx)};
      break;
    case 0x49:
      name = "free";
      args = {word("ES", in.es)};
      break;
    case 0x4A:
      name = "resize";
      args = {word("ES", in.es), word("BX", in.bx)};
      break;
    case 0x3D:
      name = "open";
      args = {byte_reg("AL", in.al()), quoted(c.path)};
      break;
    case 0x3E:
      name = "close";
      args = {word("BX", in.bx)};
      break;
    case 0x3F:
      name = "read";
      args = {word("BX", in.bx), word("CX", in.cx)};
      show_data = true;
      break;
    case 0x40:
      name = "write";
      args = {word("BX", in.bx), word("CX", in.cx)};
      show_data = true;
      break;
    case 0x41:
      name = "delete";
      args = {quoted(c.path)};
      break;
    case 0x42:
      name = "seek";
      args = {word("BX", in.bx), byte_reg("AL", in.al()), word("CX", in.cx), word("DX", in.dx)};
      // AX, printed for nearly every call, holds the low half of the new position; DX adds the
      // high half, which a failed seek doesn't set.
      if (!out.carry()) results = {word("DX", out.dx)};
      break;
    case 0x56:
      name = "rename";
      args = {quoted(c.path), quoted(c.data)};
      break;
    case 0x4B:
      name = "exec";
      args = {quoted(c.path)};
      break;
    case 0x4C:
      name = "exit";
      args = {byte_reg("AL", in.al())};
      break;
    case 0x4D:
      name = "status";
      break;
  }
  char head[32];
  std::snprintf(head, sizeof head, "21h %02Xh %-6s", in.ah(), name);
  std::string line = head;
  for (const auto &a : args) {
    line += ' ';
    line += a;
  }
  if (in.ah() == 0x4C) return line;
  line += " -> " + word("AX", out.ax);
  for (const auto &x : results) {
    line += ' ';
    line += x;
  }
  line += out.carry() ? " CF=1" : " CF=0";
  // file_write fills the data before it can fail on the host, so carry is checked here to keep a
  // failed write's bytes out of the line.
  if (show_data && !out.carry()) {
    line += ' ';
    line += quoted(c.data);
  }
  return line;
}

}  // namespace morvane::platform
