// The kernel's memory, file, clock and version services, replayed case by case through
// interrupt 21h from a raw program (one that uses no library), and the file services'
// behaviour with hostile names, their call record and trace, and host stream failures.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;
using platform::active_machine;
using platform::date_time;
using platform::flag_carry;
using platform::flag_interrupt;
using platform::i32;
using platform::machine;
using platform::registers;
using platform::stack_buffer;
using platform::u16;
using platform::u32;
using platform::u8;

// Bytes in target memory.
void put(u16 segment, u16 offset, std::string_view bytes) {
  active_machine().write_block(segment, offset,
                               std::span(reinterpret_cast<const u8 *>(bytes.data()), bytes.size()));
}

std::string get(u16 segment, u16 offset, std::size_t count) {
  std::string bytes(count, '\0');
  active_machine().read_block(segment, offset,
                              std::span(reinterpret_cast<u8 *>(bytes.data()), count));
  return bytes;
}

// Issues interrupt 21h with exactly these registers (DS and ES 0 stay 0) but the program's
// own CS and SS:SP, and the carry set beforehand, so that a success must clear it.
registers call(registers in) {
  machine &m = active_machine();
  registers keep = m.regs;
  in.cs = keep.cs;
  in.ss = keep.ss;
  in.sp = keep.sp;
  in.flags |= flag_carry;
  m.regs = in;
  m.interrupt_21h();
  registers out = m.regs;
  m.regs = keep;
  return out;
}

registers call(u16 ax, u16 bx = 0, u16 cx = 0, u16 dx = 0, u16 es = 0) {
  registers in;
  in.ax = ax;
  in.bx = bx;
  in.cx = cx;
  in.dx = dx;
  in.es = es;
  return call(in);
}

// Every entry of drive C:, a directory as "name/", a file with its content.
using listing = std::map<std::string, std::string>;

listing list_drive(const std::string &root) {
  listing out;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().lexically_relative(root).generic_string();
    if (e.is_symlink()) {
      out[name + "@"] = fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[name + "/"] = "";
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      out[name] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      out[name + "|"] = "";
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Memory: 48h, 49h, 4Ah.

// Each case starts with the program keeping this many paragraphs of its block.
constexpr u16 kept = 0x1000;

// A segment or a paragraph count: a constant, plus or minus the program's PSP.
struct value {
  i32 constant = 0;
  i32 psp_times = 0;
  value(i32 c = 0, i32 p = 0) : constant(c), psp_times(p) {}
  u16 of(u16 psp) const { return static_cast<u16>(constant + psp_times * psp); }
};

value psp_plus(i32 c) {
  return {c, 1};
}
// The segment `c` paragraphs past the first one after the program's block.
value after_program(i32 c) {
  return {kept + 1 + c, 1};
}
// The paragraphs free after the program's block, less `c`: up to the top of memory.
value free_less(i32 c) {
  return {platform::top_of_memory - kept - c, -1};
}

struct memory_step {
  u8 function = 0;  // 48h, 49h, 4Ah, or 0: the program overwrites memory at ES:0000
  value es{}, bx{};
  std::string bytes{};  // what the program overwrites
  u16 error = 0;
  std::optional<value> ax{}, bx_out{};

  memory_step is(value v) const {
    memory_step s = *this;
    s.ax = v;
    return s;
  }
  memory_step fails(u16 code, std::optional<value> largest = std::nullopt) const {
    memory_step s = *this;
    s.error = code;
    s.bx_out = largest;
    return s;
  }
};

memory_step allocate(value paragraphs) {
  return {.function = 0x48, .bx = paragraphs};
}
memory_step release(value segment) {
  return {.function = 0x49, .es = segment};
}
memory_step resize(value segment, value paragraphs) {
  return {.function = 0x4A, .es = segment, .bx = paragraphs};
}
memory_step overwrite(value segment, std::string bytes) {
  return {.es = segment, .bytes = std::move(bytes)};
}

struct memory_case {
  std::string title;
  std::vector<memory_step> steps;
};

TEST(DosServices, MemoryServicesReplayTheReferenceCases) {
  const memory_case cases[] = {
      {"48h with BX 0 gives a block of no paragraphs",
       {allocate(0).is(after_program(0)), allocate(1).is(after_program(1))}},
      {"48h too large gives 8 with BX the largest free block",
       {allocate(0xFFFF).fails(8, free_less(0)), allocate(free_less(-1)).fails(8, free_less(0)),
        allocate(free_less(0)).is(after_program(0)), allocate(1).fails(8, 0)}},
      {"48h takes the first fit, lowest first, a block right after the program's",
       {allocate(10).is(after_program(0)), allocate(10).is(after_program(11)),
        release(after_program(0)), allocate(20).is(after_program(22)),
        allocate(5).is(after_program(0)), allocate(4).is(after_program(6))}},
      {"49h frees a block, again too, and leaves AX; not a block gives 9",
       {allocate(10).is(after_program(0)), release(after_program(0)).is(0x4900),
        release(after_program(0)).is(0x4900), release(psp_plus(5)).fails(9), release(0).fails(9),
        release(0xFFFF).fails(9), allocate(10).is(after_program(0))}},
      {"4Ah resizes in place; beyond what is free gives 8, BX the most, size unchanged",
       {allocate(10).is(after_program(0)), resize(after_program(0), 20).is(after_program(0)),
        resize(after_program(0), 0xFFFF).fails(8, free_less(0)), allocate(1).is(after_program(21)),
        resize(psp_plus(0), kept + 1).fails(8, kept),
        resize(after_program(0), 5).is(after_program(0)), allocate(2).is(after_program(6))}},
      {"4Ah on a segment that is not a block gives 7",
       {resize(psp_plus(5), 10).fails(7), resize(0, 10).fails(7),
        allocate(1).is(after_program(0))}},
      {"a control block signature the program overwrote: 7 for 48h, 49h and 4Ah",
       {allocate(10).is(after_program(0)), overwrite(after_program(-1), "X"), allocate(1).fails(7),
        release(after_program(0)).fails(7), resize(psp_plus(0), 10).fails(7)}},
      {"the program's own block marked last: 7 for 48h, 49h and 4Ah",
       {overwrite(psp_plus(-1), "Z"), allocate(1).fails(7), release(psp_plus(0)).fails(7),
        resize(psp_plus(0), 10).fails(7)}},
      {"a size that runs past the top of memory: 7 for 48h, 49h and 4Ah",
       {allocate(10).is(after_program(0)),
        overwrite(after_program(-1), std::string("M\0\0\xFF\xFF", 5)), allocate(1).fails(7),
        release(after_program(0)).fails(7), resize(after_program(0), 5).fails(7)}},
  };
  for (const memory_case &c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<memory_step> steps = {resize(psp_plus(0), kept).is(psp_plus(0))};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    u16 psp = 0, program_end = 0;
    std::vector<registers> out;
    harness h;
    run_result r = h.run(raw_program("MEM", [&] {
      machine &m = active_machine();
      psp = m.process.psp;
      program_end = static_cast<u16>(m.regs.ss + m.regs.sp / 16);
      for (const memory_step &s : steps) {
        if (s.function == 0) {
          put(s.es.of(psp), 0, s.bytes);
          out.emplace_back();
          continue;
        }
        out.push_back(call(static_cast<u16>(s.function << 8), s.bx.of(psp), 0, 0, s.es.of(psp)));
      }
    }));
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_LE(program_end, psp + kept) << "the program must fit the paragraphs it keeps";
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const memory_step &s = steps[i];
      if (s.function == 0) continue;
      SCOPED_TRACE("step " + std::to_string(i));
      if (s.error != 0) {
        EXPECT_TRUE(out[i].carry());
        EXPECT_EQ(out[i].ax, s.error);
      } else {
        EXPECT_FALSE(out[i].carry());
      }
      if (s.ax) {
        EXPECT_EQ(out[i].ax, s.ax->of(psp));
      }
      if (s.bx_out) {
        EXPECT_EQ(out[i].bx, s.bx_out->of(psp));
      }
    }
  }
}

TEST(DosServices, ControlBlocksChainFromTheFirstSegmentToTheTop) {
  struct block {
    char signature;
    u16 owner, size;
    bool operator==(const block &) const = default;
  };
  std::vector<block> chain;
  u16 psp = 0, environment = 0;
  harness h;
  run_result r = h.run(raw_program("MCB", [&] {
    machine &m = active_machine();
    psp = m.process.psp;
    environment = m.read16(psp, 0x2C);
    call(0x4A00, kept, 0, 0, psp);
    u16 a = call(0x4800, 10).ax;
    u16 b = call(0x4800, 20).ax;
    call(0x4800, 30);
    call(0x4900, 0, 0, 0, a);
    call(0x4A00, 15, 0, 0, b);
    u32 seg = platform::first_arena_segment;
    while (seg <= platform::top_of_memory && chain.size() < 16) {
      block k{static_cast<char>(m.read8(static_cast<u16>(seg), 0)),
              m.read16(static_cast<u16>(seg), 1), m.read16(static_cast<u16>(seg), 3)};
      chain.push_back(k);
      if (k.signature != 'M') break;
      seg += k.size + 1u;
    }
  }));
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  ASSERT_EQ(environment, platform::first_arena_segment + 1);
  u16 env_size = static_cast<u16>(psp - 1 - environment);
  u16 a = static_cast<u16>(psp + kept + 1);
  // a freed; b shrank from 20 to 15, leaving 4 free paragraphs after a new control block;
  // the last block ends at the top of memory.
  std::vector<block> expected = {
      {'M', psp, env_size},
      {'M', psp, kept},
      {'M', 0, 10},
      {'M', psp, 15},
      {'M', 0, 4},
      {'M', psp, 30},
      {'Z', 0, static_cast<u16>(platform::top_of_memory - (a + 62))},
  };
  ASSERT_EQ(chain.size(), expected.size());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].signature, expected[i].signature) << "block " << i;
    EXPECT_EQ(chain[i].owner, expected[i].owner) << "block " << i;
    EXPECT_EQ(chain[i].size, expected[i].size) << "block " << i;
  }
}

// ---------------------------------------------------------------------------------------
// Files: 3Dh, 3Fh, 40h, 42h, 3Eh, 41h, 56h.

struct file_step {
  enum class operand { none, name, names, buffer } uses = operand::none;
  registers in;
  std::string name, target, bytes;  // DS:DX name, ES:DI new name, DS:DX bytes to write
  u16 error = 0;                    // 0: the call must succeed
  std::optional<u16> ax, dx;
  std::optional<std::string> read;  // the bytes a read must bring back

  file_step is(u16 v) const {
    file_step s = *this;
    s.ax = v;
    return s;
  }
  file_step fails(u16 code) const {
    file_step s = *this;
    s.error = code;
    return s;
  }
  file_step gives(std::string_view data) const {
    file_step s = is(static_cast<u16>(data.size()));
    s.read = std::string(data);
    return s;
  }
  file_step at(u32 position) const {
    file_step s = is(static_cast<u16>(position));
    s.dx = static_cast<u16>(position >> 16);
    return s;
  }
};

file_step service(u16 ax, u16 bx = 0, u16 cx = 0, u16 dx = 0) {
  file_step s;
  s.in.ax = ax;
  s.in.bx = bx;
  s.in.cx = cx;
  s.in.dx = dx;
  return s;
}

file_step open_file(std::string name, u8 access) {
  file_step s = service(static_cast<u16>(0x3D00 | access));
  s.uses = file_step::operand::name;
  s.name = std::move(name);
  return s;
}

file_step read_from(u16 handle, u16 count) {
  file_step s = service(0x3F00, handle, count);
  s.uses = file_step::operand::buffer;
  return s;
}

file_step write_to(u16 handle, std::string bytes) {
  file_step s = service(0x4000, handle, static_cast<u16>(bytes.size()));
  s.uses = file_step::operand::buffer;
  s.bytes = std::move(bytes);
  return s;
}

// A write of no bytes: sets the file's size to the position.
file_step set_size(u16 handle) {
  return write_to(handle, "");
}

file_step seek_in(u16 handle, u8 method, i32 distance) {
  u32 d = static_cast<u32>(distance);
  return service(static_cast<u16>(0x4200 | method), handle, static_cast<u16>(d >> 16),
                 static_cast<u16>(d));
}

file_step close_handle(u16 handle) {
  return service(0x3E00, handle);
}

file_step delete_file(std::string name) {
  file_step s = service(0x4100);
  s.uses = file_step::operand::name;
  s.name = std::move(name);
  return s;
}

file_step rename_file(std::string from, std::string to) {
  file_step s = service(0x5600);
  s.uses = file_step::operand::names;
  s.name = std::move(from);
  s.target = std::move(to);
  return s;
}

// Opens a.txt `count` times for reading, expecting handles from `first` on.
std::vector<file_step> opens(u16 first, u16 count, std::vector<file_step> then) {
  std::vector<file_step> steps;
  for (u16 i = 0; i < count; ++i)
    steps.push_back(open_file("a.txt", 0).is(static_cast<u16>(first + i)));
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

// Drive C: at the start of every file case.
const std::string raw_bytes("a\r\nb\x1A\0c\xFF", 8);

void make_drive(const harness &h) {
  h.write_file("a.txt", "alpha");
  h.write_file("ten.txt", "0123456789");
  h.write_file("ro.txt", "read only", 0444);
  h.write_file("raw.bin", raw_bytes);
  h.write_file("sub/b.txt", "bravo");
}

struct file_case {
  std::string title;
  std::vector<file_step> steps;
  std::map<std::string, std::optional<std::string>> changes = {};  // none: deleted
  u16 handle_table_size = platform::max_handle_table_size;
};

// The buffer the steps use: names at 0 and 256, bytes read or written at 512.
constexpr u16 buffer_size = 1024, target_at = 256, data_at = 512;

TEST(DosServices, FileServicesReplayTheReferenceCases) {
  const file_case cases[] = {
      // 3Dh
      {"3Dh opens for access 0, 1 and 2 without changing the file; access 3 gives 5",
       {open_file("a.txt", 0).is(5), open_file("a.txt", 1).is(6), open_file("a.txt", 2).is(7),
        open_file("a.txt", 3).fails(5), read_from(5, 16).gives("alpha"), close_handle(6),
        close_handle(7)}},
      {"3Dh: missing 2, missing directory 3, directory 5, empty name or wildcard 2",
       {open_file("none.txt", 0).fails(2), open_file("nodir\\a.txt", 0).fails(3),
        open_file("sub", 0).fails(5), open_file("C:\\SUB", 2).fails(5), open_file("", 0).fails(2),
        open_file("*.txt", 0).fails(2), open_file("a?.txt", 0).fails(2),
        open_file("sub\\*.*", 0).fails(2), open_file("a.txt", 0).is(5)}},
      {"3Dh matches names ignoring case and takes / like \\",
       {open_file("SUB\\B.TXT", 0).is(5), read_from(5, 16).gives("bravo"),
        open_file("sub/b.txt", 0).is(6), read_from(6, 16).gives("bravo"),
        open_file("c:/Sub/B.tXt", 0).is(7), open_file("\\A.TXT", 0).is(8),
        read_from(8, 16).gives("alpha")}},
      // We run as root, who could write the file: the permission bits decide.
      {"3Dh opens a file without write permission bits for reading only",
       {open_file("ro.txt", 1).fails(5), open_file("RO.TXT", 2).fails(5),
        open_file("ro.txt", 0).is(5), read_from(5, 16).gives("read only"),
        write_to(5, "x").fails(5)}},
      {"3Dh gives handle 5 first and reuses the lowest free handle",
       {open_file("a.txt", 0).is(5), open_file("a.txt", 0).is(6), open_file("a.txt", 0).is(7),
        close_handle(6), open_file("a.txt", 0).is(6), close_handle(5), open_file("a.txt", 0).is(5),
        open_file("a.txt", 0).is(8)}},
      {"a table of 64 handles holds 59 files; the next open gives 4",
       opens(5, 59,
             {open_file("a.txt", 0).fails(4), close_handle(40), open_file("a.txt", 0).is(40),
              open_file("a.txt", 0).fails(4), read_from(63, 16).gives("alpha")})},
      {"a table of 20 handles holds 15 files",
       opens(5, 15, {open_file("a.txt", 0).fails(4), read_from(20, 1).fails(6)}),
       {},
       20},
      // 3Fh
      {"3Fh: a short read, then end of file as 0 with the carry clear; CX 0 gives 0",
       {open_file("ten.txt", 0).is(5), read_from(5, 4).gives("0123"),
        read_from(5, 100).gives("456789"), read_from(5, 10).gives(""), read_from(5, 0).gives("")}},
      {"3Fh: a handle not open gives 6, one opened write-only 5",
       {read_from(9, 1).fails(6), read_from(200, 1).fails(6), open_file("a.txt", 1).is(5),
        read_from(5, 1).fails(5), close_handle(5), read_from(5, 1).fails(6)}},
      {"3Fh returns the bytes raw",
       {open_file("raw.bin", 0).is(5), read_from(5, 64).gives(raw_bytes)}},
      // 40h
      {"40h: a read-only handle gives 5 even with CX 0, one not open 6",
       {open_file("a.txt", 0).is(5), write_to(5, "x").fails(5), set_size(5).fails(5),
        write_to(9, "x").fails(6), set_size(9).fails(6)}},
      {"40h with CX 0 sets the size to the position, shorter or longer",
       {open_file("a.txt", 2).is(5), seek_in(5, 0, 2).at(2), set_size(5).is(0),
        open_file("ten.txt", 1).is(6), seek_in(6, 0, 13).at(13), set_size(6).is(0)},
       {{"a.txt", "al"}, {"ten.txt", std::string("0123456789\0\0\0", 13)}}},
      {"40h writes in place and fills a gap left by a seek past the end with zeros",
       {open_file("a.txt", 1).is(5), seek_in(5, 2, 3).at(8), write_to(5, "!").is(1),
        open_file("ten.txt", 2).is(6), seek_in(6, 0, 3).at(3), write_to(6, "ab").is(2)},
       {{"a.txt", std::string("alpha\0\0\0!", 9)}, {"ten.txt", "012ab56789"}}},
      // 42h
      {"42h methods 0, 1 and 2 give the position in DX:AX; past the end is allowed",
       {open_file("ten.txt", 0).is(5), seek_in(5, 0, 3).at(3), seek_in(5, 1, 2).at(5),
        seek_in(5, 2, -1).at(9), read_from(5, 5).gives("9"), seek_in(5, 0, 0x12345).at(0x12345),
        read_from(5, 5).gives(""), seek_in(5, 1, 0).at(0x12345)}},
      {"42h to below 0 succeeds and leaves the pointer at the end",
       {open_file("ten.txt", 0).is(5), seek_in(5, 0, 4).at(4), seek_in(5, 1, -5).at(10),
        read_from(5, 5).gives(""), seek_in(5, 0, 2).at(2), seek_in(5, 2, -11).at(10)}},
      {"42h: an invalid method gives 1 and moves nothing; a handle not open 6",
       {open_file("ten.txt", 0).is(5), seek_in(5, 0, 4).at(4), seek_in(5, 3, 1).fails(1),
        seek_in(5, 0xFF, 1).fails(1), seek_in(9, 0, 0).fails(6), read_from(5, 2).gives("45")}},
      // 3Eh
      {"3Eh: closing twice gives 6 the second time",
       {open_file("a.txt", 0).is(5), close_handle(5), close_handle(5).fails(6),
        close_handle(9).fails(6), read_from(5, 1).fails(6)}},
      // 41h
      {"41h: missing file or directory 2, a directory or wildcard 2, read-only 5; nothing deleted",
       {delete_file("none.txt").fails(2), delete_file("nodir\\a.txt").fails(2),
        delete_file("sub").fails(2), delete_file("*.txt").fails(2),
        delete_file("sub\\?.txt").fails(2), delete_file("ro.txt").fails(5)}},
      {"41h deletes an open file whose handle keeps working",
       {open_file("a.txt", 2).is(5), delete_file("A.TXT"), open_file("a.txt", 0).fails(2),
        read_from(5, 16).gives("alpha"), write_to(5, "!").is(1), seek_in(5, 0, 0).at(0),
        read_from(5, 16).gives("alpha!"), close_handle(5), delete_file("sub/b.txt")},
       {{"a.txt", std::nullopt}, {"sub/b.txt", std::nullopt}}},
      // 56h
      {"56h: a missing source 2; an existing target, a directory or the same name 5; a missing "
       "target directory 2; nothing overwritten",
       {rename_file("none.txt", "new.txt").fails(2), rename_file("a.txt", "ten.txt").fails(5),
        rename_file("a.txt", "SUB").fails(5), rename_file("a.txt", "a.txt").fails(5),
        rename_file("a.txt", "A.TXT").fails(5), rename_file("a.txt", "nodir\\new.txt").fails(2),
        rename_file("sub\\b.txt", "ro.txt").fails(5)}},
      {"56h renames an open file, which stays open",
       {open_file("a.txt", 2).is(5), rename_file("A.txt", "sub\\c.txt"), seek_in(5, 2, 0).at(5),
        write_to(5, "!").is(1), close_handle(5), open_file("SUB\\C.TXT", 0).is(5),
        read_from(5, 16).gives("alpha!")},
       {{"a.txt", std::nullopt}, {"sub/c.txt", "alpha!"}}},
  };
  for (const file_case &c : cases) {
    SCOPED_TRACE(c.title);
    harness h;
    make_drive(h);
    listing expected = list_drive(h.root());
    for (const auto &[name, content] : c.changes) {
      if (content) {
        expected[name] = *content;
      } else {
        expected.erase(name);
      }
    }
    std::vector<std::pair<registers, std::string>> out;
    run_options options;
    options.dos.handle_table_size = c.handle_table_size;
    run_result r = h.run(
        raw_program("FILES",
                    [&] {
                      stack_buffer buffer(buffer_size);
                      u16 seg = buffer.address().segment, base = buffer.address().offset;
                      for (const file_step &s : c.steps) {
                        registers in = s.in;
                        switch (s.uses) {
                          case file_step::operand::names:
                            put(seg, static_cast<u16>(base + target_at), s.target + '\0');
                            in.es = seg;
                            in.di = static_cast<u16>(base + target_at);
                            [[fallthrough]];
                          case file_step::operand::name:
                            put(seg, base, s.name + '\0');
                            in.ds = seg;
                            in.dx = base;
                            break;
                          case file_step::operand::buffer:
                            active_machine().fill(seg, static_cast<u16>(base + data_at),
                                                  buffer_size - data_at, '?');
                            put(seg, static_cast<u16>(base + data_at), s.bytes);
                            in.ds = seg;
                            in.dx = static_cast<u16>(base + data_at);
                            break;
                          case file_step::operand::none:
                            break;
                        }
                        registers got = call(in);
                        bool reads = in.ah() == 0x3F && !got.carry();
                        out.emplace_back(
                            got, reads ? get(seg, static_cast<u16>(base + data_at), got.ax) : "");
                      }
                    }),
        options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_EQ(out.size(), c.steps.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const file_step &s = c.steps[i];
      const auto &[got, bytes] = out[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (s.error != 0) {
        EXPECT_TRUE(got.carry());
        EXPECT_EQ(got.ax, s.error);
        continue;
      }
      EXPECT_FALSE(got.carry()) << "error " << got.ax;
      if (s.ax) {
        EXPECT_EQ(got.ax, *s.ax);
      }
      if (s.dx) {
        EXPECT_EQ(got.dx, *s.dx);
      }
      if (s.read) {
        EXPECT_EQ(bytes, *s.read);
      }
    }
    EXPECT_EQ(list_drive(h.root()), expected);
  }
}

// ---------------------------------------------------------------------------------------
// Version, date and time, and functions the kernel does not offer.

TEST(DosServices, ClockAndVersionServicesReplayTheReferenceCases) {
  struct expectation {
    u16 ax_in;
    bool carry;
    std::optional<u16> ax, bx, cx, dx;
  };
  struct clock_case {
    std::string title;
    u16 dos_version;
    std::vector<date_time> instants;
    std::vector<expectation> calls;
  };
  const date_time last_moment{.year = 1999,
                              .month = 12,
                              .day = 31,
                              .weekday = 5,
                              .hour = 23,
                              .minute = 59,
                              .second = 59,
                              .hundredths = 99};
  const date_time first_moment{.year = 2000,
                               .month = 1,
                               .day = 1,
                               .weekday = 6,
                               .hour = 0,
                               .minute = 0,
                               .second = 0,
                               .hundredths = 5};
  const clock_case cases[] = {
      {"30h gives the version as AL major, AH minor, BX and CX 0",
       0x0616,
       {},
       {{0x3000, false, 0x1606, 0, 0, {}}}},
      {"30h gives a version the setting chose", 0x031E, {}, {{0x3000, false, 0x1E03, 0, 0, {}}}},
      {"2Ah gives CX year, DH month, DL day, AL weekday",
       0x0616,
       {last_moment},
       {{0x2A00, false, 0x2A05, {}, 1999, 0x0C1F}}},
      {"2Ch gives CH:CL hour and minute, DH:DL second and hundredths",
       0x0616,
       {last_moment},
       {{0x2C00, false, {}, {}, 0x173B, 0x3B63}}},
      {"a scripted clock passes midnight between 2Ah and 2Ch",
       0x0616,
       {last_moment, first_moment},
       {{0x2A00, false, 0x2A05, {}, 1999, 0x0C1F},
        {0x2C00, false, {}, {}, 0x0000, 0x0005},
        {0x2A00, false, 0x2A06, {}, 2000, 0x0101}}},
      {"a function the kernel does not offer gives 1",
       0x0616,
       {},
       {{0x9900, true, 1, {}, {}, {}},
        {0x4B01, true, 1, {}, {}, {}},
        {0x4B03, true, 1, {}, {}, {}}}},
  };
  for (const clock_case &c : cases) {
    SCOPED_TRACE(c.title);
    run_options options;
    options.dos.dos_version = c.dos_version;
    options.clock = platform::scripted_clock(c.instants);
    std::vector<registers> out;
    harness h;
    run_result r = h.run(raw_program("CLOCK",
                                     [&] {
                                       for (const expectation &e : c.calls)
                                         out.push_back(call(e.ax_in, 0x5555, 0x5555, 0x5555));
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_EQ(out.size(), c.calls.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const expectation &e = c.calls[i];
      SCOPED_TRACE("call " + std::to_string(i));
      EXPECT_EQ(out[i].carry(), e.carry);
      if (e.ax) {
        EXPECT_EQ(out[i].ax, *e.ax);
      }
      if (e.bx) {
        EXPECT_EQ(out[i].bx, *e.bx);
      }
      if (e.cx) {
        EXPECT_EQ(out[i].cx, *e.cx);
      }
      if (e.dx) {
        EXPECT_EQ(out[i].dx, *e.dx);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Hostile names, the call record and trace, host stream failures.

// Reports any event (open, read, change) on a directory or the entries in it.
class watch {
 public:
  explicit watch(const std::string &dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_ALL_EVENTS), 0);
  }
  ~watch() { ::close(fd_); }
  watch(const watch &) = delete;
  watch &operator=(const watch &) = delete;
  bool quiet() const {
    alignas(inotify_event) char buf[4096];
    bool none = true;
    while (::read(fd_, buf, sizeof buf) > 0) none = false;
    return none;
  }

 private:
  int fd_;
};

TEST(DosServices, HostileNamesGiveTheirErrorAndReachNothingOutsideDriveC) {
  harness h;
  make_drive(h);
  // A sibling of drive C:'s directory that no name may reach.
  fs::path root(h.root());
  std::string sibling_template = (root.parent_path() / "morvane-outside-XXXXXX").string();
  ASSERT_NE(::mkdtemp(sibling_template.data()), nullptr);
  fs::path outside(sibling_template);
  struct remove_outside {
    fs::path dir;
    ~remove_outside() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{outside};
  std::ofstream(outside / "secret.txt") << "secret";
  fs::create_symlink(outside / "secret.txt", root / "link_out");
  fs::create_symlink(outside, root / "link_dir_out");
  fs::create_symlink("a.txt", root / "link_in");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0666), 0);
  bool have_device = ::mknod((root / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;

  std::string absolute = (outside / "secret.txt").string();
  std::string absolute_backslashed = absolute;
  std::replace(absolute_backslashed.begin(), absolute_backslashed.end(), '/', '\\');
  struct row {
    std::string name;
    u16 error;
  };
  std::vector<row> rows = {
      {"..\\..\\x", 3},
      {"C:\\..\\x", 3},
      {"..\\" + outside.filename().string() + "\\secret.txt", 3},
      {"sub\\..\\..\\" + outside.filename().string() + "\\secret.txt", 3},
      {absolute, 3},
      {absolute_backslashed, 3},
      {"link_out", 3},
      {"link_dir_out\\secret.txt", 3},
      {"link_in", 3},
      {"fifo", 5},
      {std::string(200, 'A'), 3},  // no NUL in the 128 bytes read
      {"D:\\A.TXT", 3},
      {"d:a.txt", 3},
  };
  if (have_device) rows.push_back({"null", 5});
  listing drive_before = list_drive(h.root());
  listing outside_before = list_drive(outside.string());
  watch outside_events(outside.string());

  std::vector<registers> out;
  run_result r = h.run(raw_program("HOSTILE", [&] {
    stack_buffer buffer(256);
    u16 seg = buffer.address().segment, base = buffer.address().offset;
    for (const row &w : rows) {
      put(seg, base, w.name + '\0');
      registers in;
      in.ax = 0x3D02;
      in.ds = seg;
      in.dx = base;
      out.push_back(call(in));
    }
  }));
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  ASSERT_EQ(out.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_TRUE(out[i].carry());
    EXPECT_EQ(out[i].ax, rows[i].error);
  }
  EXPECT_TRUE(outside_events.quiet()) << "a name reached the directory outside drive C:";
  EXPECT_EQ(list_drive(outside.string()), outside_before);
  EXPECT_EQ(list_drive(h.root()), drive_before);
}

TEST(DosServices, TraceLineOfAWriteAndCallRecordOfAFailedOpenAreExact) {
  registers open_in;
  u16 psp = 0;
  harness h;
  run_options options;
  options.dos.trace = true;
  run_result r = h.run(raw_program("TRACE",
                                   [&] {
                                     machine &m = active_machine();
                                     psp = m.process.psp;
                                     stack_buffer buffer(64);
                                     u16 seg = buffer.address().segment,
                                         base = buffer.address().offset;
                                     put(seg, base, "hello, world\r\n");
                                     registers write;
                                     write.ax = 0x4000;
                                     write.bx = 1;
                                     write.cx = 14;
                                     write.ds = seg;
                                     write.dx = base;
                                     int21(write);
                                     put(seg, base, std::string("MISSING.TXT\0", 12));
                                     open_in.ax = 0x3D00;
                                     open_in.ds = seg;
                                     open_in.dx = base;
                                     open_in.flags = flag_interrupt;
                                     // What the kernel sees: the program's own CS, SS:SP and ES.
                                     open_in.cs = m.regs.cs;
                                     open_in.ss = m.regs.ss;
                                     open_in.sp = m.regs.sp;
                                     open_in.es = m.regs.es;
                                     int21(open_in);
                                   }),
                       options);
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  EXPECT_EQ(r.out, "hello, world\r\n");
  EXPECT_EQ(r.diagnostics,
            "21h 40h write  BX=0001 CX=000E -> AX=000E CF=0 \"hello, world\\r\\n\"\n"
            "21h 3Dh open   AL=00 \"MISSING.TXT\" -> AX=0002 CF=1\n");
  ASSERT_EQ(r.calls.size(), 2u);
  const platform::call_entry &open = r.calls[1];
  registers open_out = open_in;
  open_out.ax = 2;
  open_out.flags = flag_interrupt | flag_carry;
  EXPECT_EQ(open.in, open_in);
  EXPECT_EQ(open.out, open_out);
  EXPECT_EQ(open.psp, psp);
  EXPECT_EQ(open.path, "MISSING.TXT");
  EXPECT_EQ(open.data, "");
}

// Ignores SIGPIPE for its lifetime, as a program's host main does.
class ignore_sigpipe {
 public:
  ignore_sigpipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
  ~ignore_sigpipe() { std::signal(SIGPIPE, previous_); }
  ignore_sigpipe(const ignore_sigpipe &) = delete;
  ignore_sigpipe &operator=(const ignore_sigpipe &) = delete;

 private:
  void (*previous_)(int);
};

TEST(DosServices, StandardOutputOnTheHostReportsAClosedPipeAndAFullDisk) {
  enum class host { open_pipe, closed_pipe, full_disk };
  struct row {
    std::string title;
    host kind;
    bool carry;
    u16 ax;
  };
  const std::string text = "hello, world\r\n";
  const row rows[] = {
      {"a pipe takes every byte", host::open_pipe, false, 14},
      {"a pipe whose reader is gone: write fault", host::closed_pipe, true,
       platform::dos_write_fault},
      {"a full disk: a short count with the carry clear", host::full_disk, false, 0},
  };
  ignore_sigpipe sigpipe;
  for (const row &w : rows) {
    SCOPED_TRACE(w.title);
    int fds[2] = {-1, -1};
    if (w.kind == host::full_disk) {
      fds[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    }
    ASSERT_GE(fds[1], 0);
    if (w.kind == host::closed_pipe) {
      ::close(fds[0]);
      fds[0] = -1;
    }
    harness h;
    machine m;
    platform::standard_stream out;
    out.host_fd = fds[1];
    platform::dos kernel(m, platform::settings{}, platform::kernel_io{h.root(), {}, out, {}});
    ::close(fds[1]);  // the kernel holds its own duplicate
    m.write_block(0x2000, 0, std::span(reinterpret_cast<const u8 *>(text.data()), text.size()));
    registers in;
    in.ax = 0x4000;
    in.bx = 1;
    in.cx = static_cast<u16>(text.size());
    in.ds = 0x2000;
    in.flags |= flag_carry;
    registers got = platform::dos_call(m, in);
    EXPECT_EQ(got.carry(), w.carry);
    EXPECT_EQ(got.ax, w.ax);
    ASSERT_EQ(kernel.calls().size(), 1u);
    EXPECT_EQ(kernel.calls()[0].psp, 0) << "a call with no process loaded";
    if (w.kind == host::open_pipe) {
      char back[32] = {};
      EXPECT_EQ(::read(fds[0], back, sizeof back), static_cast<ssize_t>(text.size()));
      EXPECT_EQ(std::string(back), text);
    }
    if (fds[0] >= 0) ::close(fds[0]);
  }
}

}  // namespace
}  // namespace morvane::test
