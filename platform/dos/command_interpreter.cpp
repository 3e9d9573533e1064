// The command interpreter, C:\COMMAND.COM: a small target program that uses only
// interrupt 21h. It understands "/c COMMAND [ARGUMENTS]" with the internal commands
// ECHO and VER and the registered programs by name. It starts no host process and does
// no redirection: ">" is an ordinary character.
#include <morvane/platform/dos.h>
#include <morvane/platform/far_ptr.h>

namespace morvane::platform {

namespace {

// In bytes. The descriptor's stack size and the block shrink in shell_entry must both use this
// value, or the shrink would cut into the stack or keep too much.
constexpr u16 shell_stack = 1024;

#define MORVANE_SHELL_FIELDS(F)   \
  F(char[32], bad_command)        \
  F(char[16], echo_on)            \
  F(char[2], line_end)            \
  F(char[20], version_text)       \
  F(char[80], program_path)       \
  F(u8[130], child_tail)          \
  F(t_unsigned, exec_environment) \
  F(far_ptr<u8>, exec_tail)       \
  F(far_ptr<u8>, exec_fcb1)       \
  F(far_ptr<u8>, exec_fcb2)
// The last four fields must stay adjacent and in this order: together they are the 14-byte
// parameter block that function 4Bh reads through ES:BX.
MORVANE_RECORD(shell_statics, MORVANE_SHELL_FIELDS)

constexpr std::string_view bad_command_text = "Bad command or file name\r\n";
constexpr std::string_view echo_on_text = "ECHO is on\r\n";

// The result refers to the live registers, so the next call overwrites what it shows.
registers &call(machine &m) {
  m.interrupt_21h();
  return m.regs;
}

// Leaves DS set to seg, which is why shell_entry saves the PSP segment before its first output.
void write_out(machine &m, u16 seg, u16 off, u16 count) {
  m.regs.ax = 0x4000;
  m.regs.bx = 1;
  m.regs.cx = count;
  m.regs.ds = seg;
  m.regs.dx = off;
  call(m);
}

[[noreturn]] void exit_with(machine &m, u8 code) {
  m.regs.ax = static_cast<u16>(0x4C00 | code);
  call(m);
  throw process_ended{code};  // 4Ch never returns
}

u8 upper(u8 c) {
  return c >= 'a' && c <= 'z' ? static_cast<u8>(c - 32) : c;
}

// Only the typed text is folded, so word must be given in capitals.
bool word_is(machine &m, u16 psp, u16 at, u16 end, std::string_view word) {
  if (static_cast<std::size_t>(end - at) != word.size()) return false;
  for (u16 i = 0; i < word.size(); ++i) {
    if (upper(m.read8(psp, static_cast<u16>(at + i))) != static_cast<u8>(word[i])) return false;
  }
  return true;
}

void shell_entry() {
  machine &m = active_machine();
  u16 psp = m.regs.ds;
  u16 data = m.read16(m.regs.cs, code_data_segment_word);
  // Give back the memory above the stack, so that the program it runs can load.
  m.regs.ax = 0x4A00;
  m.regs.es = psp;
  // The size is in 16-byte paragraphs counted from the PSP: with PSP 1000h and SS 1200h, 200h +
  // 40h = 240h are kept.
  m.regs.bx = static_cast<u16>(m.regs.ss - psp + (shell_stack + 15) / 16);
  call(m);

  far_ptr<shell_statics> self(data, 0);
  // Byte 80h of the PSP holds the tail's length and the text starts at 81h, so end is one past the
  // last character.
  u16 end = static_cast<u16>(0x81 + m.read8(psp, 0x80));
  u16 at = 0x81;
  auto skip_blanks = [&] {
    while (at < end && m.read8(psp, at) == ' ') ++at;
  };
  skip_blanks();
  if (!(at + 1 < end + 1 && m.read8(psp, at) == '/' &&
        upper(m.read8(psp, static_cast<u16>(at + 1))) == 'C')) {
    exit_with(m, 0);  // nothing to run
  }
  at = static_cast<u16>(at + 2);
  skip_blanks();
  u16 word_start = at;
  while (at < end && m.read8(psp, at) != ' ') ++at;
  u16 word_end = at;
  // Only one blank is dropped after the word, so ECHO keeps further leading blanks; "ECHO"
  // followed by a single blank still counts as having no text.
  u16 rest = at < end ? static_cast<u16>(at + 1) : end;

  if (word_start == word_end) exit_with(m, 0);
  if (word_is(m, psp, word_start, word_end, "ECHO")) {
    if (rest == end) {
      write_out(m, data, shell_statics::offset::echo_on, static_cast<u16>(echo_on_text.size()));
    } else {
      write_out(m, psp, rest, static_cast<u16>(end - rest));
      write_out(m, data, shell_statics::offset::line_end, 2);
    }
    exit_with(m, 0);
  }
  if (word_is(m, psp, word_start, word_end, "VER")) {
    m.regs.ax = 0x3000;
    registers &v = call(m);
    // Copied out now because write_out reloads AX. The minor number takes two digits: major 3,
    // minor 30 gives "3.30", and minor 0 gives "00".
    u8 major = v.al(), minor = v.ah();
    far_ptr<char> text = self->version_text;
    u16 n = 0;
    for (char c : std::string_view("\r\nDOS Version ")) text[n++] = c;
    if (major >= 10) text[n++] = static_cast<char>('0' + major / 10);
    text[n++] = static_cast<char>('0' + major % 10);
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + minor / 10 % 10);
    text[n++] = static_cast<char>('0' + minor % 10);
    text[n++] = '\r';
    text[n++] = '\n';
    write_out(m, data, shell_statics::offset::version_text, n);
    exit_with(m, 0);
  }

  // A program: NAME, NAME.EXE or a full path of drive C:, run with the rest as its tail.
  far_ptr<char> path = self->program_path;
  u16 n = 0;
  bool has_dir = false, has_dot = false;
  for (u16 i = word_start; i < word_end; ++i) {
    u8 c = m.read8(psp, i);
    has_dir = has_dir || c == '\\' || c == '/' || c == ':';
    has_dot = has_dot || c == '.';
  }
  if (!has_dir) {
    for (char c : std::string_view("C:\\")) path[n++] = c;
  }
  // Stopping at 70 leaves room in the 80-byte field for ".EXE" and the terminator, 75 bytes at
  // most. "demo" becomes "C:\DEMO.EXE".
  for (u16 i = word_start; i < word_end && n < 70; ++i)
    path[n++] = static_cast<char>(upper(m.read8(psp, i)));
  if (!has_dot) {
    for (char c : std::string_view(".EXE")) path[n++] = c;
  }
  path[n] = '\0';

  far_ptr<u8> tail = self->child_tail;
  u16 length = 0;
  // Puts back the blank that rest skipped, so "PROG A B" passes on " A B" with length 4.
  if (rest < end || word_end < end) tail[1 + length++] = ' ';
  // The limit of 126 includes that blank, so the carriage return lands at tail[127] at the latest
  // and the tail fits the 128 bytes a PSP has for it. Longer text is cut.
  for (u16 i = rest; i < end && length < 126; ++i) tail[1 + length++] = m.read8(psp, i);
  tail[0] = static_cast<u8>(length);
  tail[1 + length] = '\r';
  // Segment 0 gives the child a copy of this program's own environment.
  self->exec_environment = 0;
  self->exec_tail = tail;
  self->exec_fcb1 = nullptr;
  self->exec_fcb2 = nullptr;

  m.regs.ax = 0x4B00;
  m.regs.ds = data;
  m.regs.dx = shell_statics::offset::program_path;
  m.regs.es = data;
  m.regs.bx = shell_statics::offset::exec_environment;
  // Carry reports that the program did not load or start; whatever the error code, the message is
  // the same and the exit code is 1.
  if (call(m).carry()) {
    write_out(m, data, shell_statics::offset::bad_command,
              static_cast<u16>(bad_command_text.size()));
    exit_with(m, 1);
  }
  // Function 4Dh returns the child's exit code in AL, which becomes the interpreter's own; how the
  // child ended, in AH, is dropped.
  m.regs.ax = 0x4D00;
  exit_with(m, call(m).al());
}

// Only the fixed messages are placed here; shell_entry fills in the version text, path, tail and
// parameter block before using them.
data_image shell_image() {
  data_image image;
  image.resize(shell_statics::record_size);
  image.put_text(shell_statics::offset::bad_command, bad_command_text);
  image.put_text(shell_statics::offset::echo_on, echo_on_text);
  image.put_text(shell_statics::offset::line_end, "\r\n");
  return image;
}

}  // namespace

program_descriptor command_interpreter() {
  program_descriptor p;
  p.name = "COMMAND";
  p.extension = "COM";
  p.entry = shell_entry;
  p.data = shell_image();
  p.code_size = 0x1000;
  p.stack_size = shell_stack;
  return p;
}

}  // namespace morvane::platform
