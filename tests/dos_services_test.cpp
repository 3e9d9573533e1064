// The kernel's memory, file, clock and version services, replayed case by case through
// interrupt 21h from a raw program (one that uses no library), and the file services'
// behaviour with hostile names, their call record and trace, and host stream failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "tests/support/control_blocks.h"
#include "tests/support/directory_watch.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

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

// Calls interrupt 21h with exactly these registers (DS and ES 0 stay 0) but the program's
// own CS and SS:SP, and the carry set beforehand, so that a success must clear it.
registers call(registers in) {
  in.flags |= flag_carry;
  return int21(in, segments::as_given);
}

// This form has no argument for DS. A call that takes a DS:DX address is built as a registers
// value and goes through the overload above.
registers call(u16 ax, u16 bx = 0, u16 cx = 0, u16 dx = 0, u16 es = 0) {
  return call(call_registers(ax, bx, cx, dx, es));
}

// Every entry of drive C:, a directory as "name/", a file with its content.
using listing = std::map<std::string, std::string>;

// Takes a snapshot of a host directory tree that can be compared with == before and after a run.
// The kind of an entry is part of its key: "name/" is a directory, "name@" a symbolic link with
// its target as the content, "name|" another kind such as a fifo. A file that turned into a
// directory or a link therefore shows up as a difference too.
listing list_drive(const std::string &root) {
  listing out;
  // The iterator does not descend into symbolic links to directories by default. The walk relies
  // on that, because one test puts a link to a parent directory inside the tree, which would
  // otherwise lead the walk back into itself.
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().lexically_relative(root).generic_string();
    // The link test has to come first: is_directory and is_regular_file follow a link, so a link
    // to a file would otherwise be listed as that file, with the target's content.
    if (e.is_symlink()) {
      out[name + "@"] = fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[name + "/"] = "";
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      out[name] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      // A fifo or a device is listed by name and not opened, since opening a fifo for reading
      // blocks until somebody writes to it.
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
  // The value is constant + psp_times * PSP. The case tables are built before the program is
  // loaded, when its PSP is not known yet, so they hold this formula and of() works it out later.
  i32 constant = 0;
  i32 psp_times = 0;
  // Implicit on purpose: a plain number in a case table, such as allocate(10) or release(0),
  // becomes a value that does not depend on the PSP.
  value(i32 c = 0, i32 p = 0) : constant(c), psp_times(p) {}
  // The sum is made in 32 bits and cut to 16. With PSP 0x1200, after_program(0) is 0x1001 + 0x1200
  // = 0x2201.
  u16 of(u16 psp) const { return static_cast<u16>(constant + psp_times * psp); }
};

// psp_plus(0) is the program's own block and psp_plus(-1) the paragraph of its control block.
// psp_plus(5) lies inside the block, so it serves as a segment that names no block.
value psp_plus(i32 c) {
  return {c, 1};
}
// The segment `c` paragraphs past the first one after the program's block.
value after_program(i32 c) {
  // The + 1 is the paragraph of the next control block. With PSP 0x1200 the kept paragraphs end at
  // 0x2200, the control block sits there, and the memory a program may use starts at 0x2201.
  return {kept + 1 + c, 1};
}
// The paragraphs free after the program's block, less `c`: up to the top of memory.
value free_less(i32 c) {
  // The last block's size is the top of memory less the segment of its control block, which is at
  // PSP + kept here. No further 1 is taken off, unlike in after_program. Counts such as
  // free_less(-1), one more than fits, test the exact edge.
  return {platform::top_of_memory - kept - c, -1};
}

// One call, or one overwrite, together with what must come back. The functions below build it and
// is() and fails() add the expectation.
struct memory_step {
  u8 function = 0;  // 48h, 49h, 4Ah, or 0: the program overwrites memory at ES:0000
  value es{}, bx{};
  std::string bytes{};  // what the program overwrites
  // Zero means that the call must clear the carry. Any other value must come back in AX with the
  // carry set.
  u16 error = 0;
  // A register left unset here is not compared, so a bare release(...) checks the carry alone.
  std::optional<value> ax{}, bx_out{};

  // Returns a changed copy, which lets a step and its expectation be written as one expression in
  // a table.
  memory_step is(value v) const {
    memory_step s = *this;
    s.ax = v;
    return s;
  }
  // Without `largest` BX goes unchecked. It is given for error 8, where the kernel reports the
  // largest size that would have worked.
  memory_step fails(u16 code, std::optional<value> largest = std::nullopt) const {
    memory_step s = *this;
    s.error = code;
    s.bx_out = largest;
    return s;
  }
};

// The initializers must name the fields in the order in which memory_step declares them: function,
// es, bx, bytes.
memory_step allocate(value paragraphs) {
  return {.function = 0x48, .bx = paragraphs};
}
memory_step release(value segment) {
  return {.function = 0x49, .es = segment};
}
memory_step resize(value segment, value paragraphs) {
  return {.function = 0x4A, .es = segment, .bx = paragraphs};
}
// The function number stays 0, which tells the runner to write the bytes into target memory itself
// instead of calling the kernel. Such a step has no result to check.
memory_step overwrite(value segment, std::string bytes) {
  return {.es = segment, .bytes = std::move(bytes)};
}

// The steps of a case run in one program, one after the other, so the segments expected by a step
// depend on the blocks left by those before it.
struct memory_case {
  std::string title;
  std::vector<memory_step> steps;
};

TEST(DosServices, MemoryServicesBehaveAsDosDoes) {
  // Offsets follow from one control block paragraph per block. In the first fit case, 10
  // paragraphs at offset 0 put the next control block at 10 and the next block at 11, and that one
  // puts the third at 22. Once the first is free, 20 paragraphs do not fit its 10 and go to 22. A
  // block of 5 goes to 0 and leaves 10 - 5 - 1 = 4 paragraphs at 6, which the last call takes
  // exactly. The 21 that a failed 4Ah reports is 10 + 1 + 10: two blocks and the control block
  // between them.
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
      {"4Ah to exactly the most a failed 4Ah reported succeeds",
       {allocate(10).is(after_program(0)), allocate(10).is(after_program(11)),
        allocate(1).is(after_program(22)), release(after_program(11)),
        resize(after_program(0), 0xFFFF).fails(8, 21),
        resize(after_program(0), 21).is(after_program(0)), allocate(1).is(after_program(24)),
        resize(after_program(24), 0xFFFF).fails(8, free_less(24)),
        resize(after_program(24), free_less(24)).is(after_program(24)), allocate(1).fails(8, 0)}},
      {"4Ah on a segment that is not a block gives 7",
       {resize(psp_plus(5), 10).fails(7), resize(0, 10).fails(7),
        allocate(1).is(after_program(0))}},
      {"a control block signature the program overwrote: 7 for 48h, 49h and 4Ah",
       {allocate(10).is(after_program(0)), overwrite(after_program(-1), "X"), allocate(1).fails(7),
        release(after_program(0)).fails(7), resize(psp_plus(0), 10).fails(7)}},
      {"the program's own block marked last: 7 for 48h, 49h and 4Ah",
       {overwrite(psp_plus(-1), "Z"), allocate(1).fails(7), release(psp_plus(0)).fails(7),
        resize(psp_plus(0), 10).fails(7)}},
      {"a write through a null pointer, anywhere in 0000:0000 to 0000:FFFF, reaches no control "
       "block",
       {allocate(10).is(after_program(0)), overwrite(0, std::string(0xFFFF, '\xFF')),
        allocate(1).is(after_program(11)), release(after_program(0)).is(0x4900),
        resize(psp_plus(0), kept - 1).is(psp_plus(0))}},
      {"a size that runs past the top of memory: 7 for 48h, 49h and 4Ah",
       {allocate(10).is(after_program(0)),
        overwrite(after_program(-1), std::string("M\0\0\xFF\xFF", 5)), allocate(1).fails(7),
        release(after_program(0)).fails(7), resize(after_program(0), 5).fails(7)}},
  };
  for (const memory_case &c : cases) {
    SCOPED_TRACE(c.title);
    // The runner adds this resize in front of the case's own steps. It puts the end of the
    // program's block at PSP + kept, the point from which after_program and free_less count. "step
    // 0" in a failure message is therefore this call, and the case's first step is step 1.
    std::vector<memory_step> steps = {resize(psp_plus(0), kept).is(psp_plus(0))};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    u16 psp = 0, program_end = 0;
    std::vector<registers> out;
    harness h;
    // The program just records the registers; the comparisons come after it has exited. The lambda
    // writes through references, so psp, program_end and out are filled once run returns.
    run_result r = h.run(raw_program("MEM", [&] {
      machine &m = active_machine();
      psp = m.process.psp;
      // The paragraph of the initial stack top. It is compared after the run with the paragraphs
      // kept: were the stack above that line, the first resize would give the program's own stack
      // back to the arena.
      program_end = static_cast<u16>(m.regs.ss + m.regs.sp / 16);
      for (const memory_step &s : steps) {
        if (s.function == 0) {
          put_bytes(s.es.of(psp), 0, s.bytes);
          // An empty entry keeps out[i] lined up with steps[i]. The checking loop skips it.
          out.emplace_back();
          continue;
        }
        // AL goes in as 0, so AX holds 0x4900 on entry to 49h. The expectation
        // release(...).is(0x4900) thus says that a success leaves AX as it was.
        out.push_back(call(static_cast<u16>(s.function << 8), s.bx.of(psp), 0, 0, s.es.of(psp)));
      }
    }));
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_LE(program_end, psp + kept) << "the program must fit the paragraphs it keeps";
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const memory_step &s = steps[i];
      if (s.function == 0) continue;
      SCOPED_TRACE("step " + std::to_string(i));
      // On a failure AX holds the error code. The optional checks below run for failures as well,
      // since the largest size in BX comes with error 8.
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

// Checks the control blocks themselves rather than the results of the calls, which the test above
// covers: signature, owner and size of the whole chain, in order.
TEST(DosServices, ControlBlocksChainFromTheFirstSegmentToTheTop) {
  std::vector<control_block> chain;
  u16 psp = 0, environment = 0;
  harness h;
  run_result r = h.run(raw_program("MCB", [&] {
    machine &m = active_machine();
    psp = m.process.psp;
    // The word at offset 2Ch of the PSP is the segment of the program's environment, which has a
    // block of its own in front of the program.
    environment = m.read16(psp, 0x2C);
    call(0x4A00, kept, 0, 0, psp);
    u16 a = call(0x4800, 10).ax;
    u16 b = call(0x4800, 20).ax;
    call(0x4800, 30);
    call(0x4900, 0, 0, 0, a);
    call(0x4A00, 15, 0, 0, b);
    // The chain has to be copied while the program still runs and owns its blocks.
    chain = control_blocks();
  }));
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  // The first control block is at the start of the arena, and the environment it describes begins
  // one paragraph later.
  ASSERT_EQ(environment, platform::first_arena_segment + 1);
  // The environment's block ends where the program's control block begins, at PSP - 1. With the
  // environment at E its size is PSP - 1 - E.
  u16 env_size = static_cast<u16>(psp - 1 - environment);
  // Worked out from the PSP instead of taken from the program's own `a`, so that the chain is
  // checked against the layout and not against the kernel's answer.
  u16 a = static_cast<u16>(psp + kept + 1);
  // a freed; b shrank from 20 to 15, leaving 4 free paragraphs after a new control block;
  // the last block ends at the top of memory.
  struct block {
    char signature;
    u16 owner, size;
  };
  // Counted from segment a: its 10 paragraphs put b's control block at a + 10 and b at a + 11. The
  // 20 paragraphs first given to b, now 15 + 1 + 4, put the next control block at a + 31 and the
  // block of 30 at a + 32. The free rest therefore has its control block at a + 62. Owner 0 marks
  // a free block, and 'Z' the last one.
  const block expected[] = {
      {'M', psp, env_size},
      {'M', psp, kept},
      {'M', 0, 10},
      {'M', psp, 15},
      {'M', 0, 4},
      {'M', psp, 30},
      {'Z', 0, static_cast<u16>(platform::top_of_memory - (a + 62))},
  };
  // Must stop the test on a mismatch, because the loop below indexes `expected` with the length of
  // the chain.
  ASSERT_EQ(chain.size(), std::size(expected));
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].signature, expected[i].signature) << "block " << i;
    EXPECT_EQ(chain[i].owner, expected[i].owner) << "block " << i;
    EXPECT_EQ(chain[i].size, expected[i].size) << "block " << i;
  }
}

// A block that shrinks in front of a free block leaves one free block after it, joined
// with that one (the last block of the arena stays the last).
TEST(DosServices, AShrunkBlockLeavesOneFreeBlockJoinedWithTheNext) {
  // The program makes three neighbouring blocks a, b and c, frees b, then shrinks a in front of
  // that hole and c in front of the free rest.
  std::vector<control_block> chain;
  u16 psp = 0;
  harness h;
  run_result r = h.run(raw_program("MCB", [&] {
    psp = active_machine().process.psp;
    call(0x4A00, kept, 0, 0, psp);
    u16 a = call(0x4800, 10).ax;
    u16 b = call(0x4800, 10).ax;
    u16 c = call(0x4800, 1).ax;
    call(0x4900, 0, 0, 0, b);
    call(0x4A00, 4, 0, 0, a);  // 5 paragraphs freed in front of b's 10 and its block
    call(0x4A00, 0, 0, 0, c);  // in front of the free rest of the arena
    chain = control_blocks();
  }));
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  auto a = static_cast<u16>(psp + kept);  // a's control block
  // With A for this segment, the control blocks start out at A, A + 11 for b and A + 22 for c.
  // Cutting a to 4 paragraphs puts a new control block at A + 5. Its 5 free paragraphs join b's
  // control block and b's 10, which makes 5 + 1 + 10 = 16 and ends right before c. Cutting c to 0
  // moves the control block of the free rest from A + 24 to A + 23.
  const std::vector<control_block> expected_tail = {
      {a, 'M', psp, 4},
      {static_cast<u16>(a + 5), 'M', 0, 16},
      {static_cast<u16>(a + 22), 'M', psp, 0},
      {static_cast<u16>(a + 23), 'Z', 0, static_cast<u16>(platform::top_of_memory - (a + 23))},
  };
  // Guards the chain.end() - 4 below, which needs at least four blocks.
  ASSERT_GE(chain.size(), expected_tail.size());
  // The blocks in front, the environment and the program, are left to the test above.
  EXPECT_EQ(std::vector<control_block>(chain.end() - 4, chain.end()), expected_tail);
}

// ---------------------------------------------------------------------------------------
// Files: 3Dh, 3Fh, 40h, 42h, 3Eh, 41h, 56h.

struct file_step {
  // Tells the runner which operands to place in target memory before the call and which address
  // registers to point at them.
  enum class operand { none, name, names, buffer } uses = operand::none;
  // The registers without addresses. The buffer is on the program's stack, so DS:DX and ES:DI can
  // be set only while the program runs.
  registers in;
  std::string name, target, bytes;  // DS:DX name, ES:DI new name, DS:DX bytes to write
  u16 error = 0;                    // 0: the call must succeed
  // Left unset, a register is not compared, and the step checks just that the call succeeded.
  std::optional<u16> ax, dx;
  std::optional<std::string> read;  // the bytes a read must bring back

  // Like the functions of memory_step, these return a changed copy. For an open the value in AX is
  // the handle, for a read or write the count of bytes moved.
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
  // Expects both the count in AX and the bytes in the buffer. gives("") is the end of a file: a
  // count of 0 with the carry clear.
  file_step gives(std::string_view data) const {
    file_step s = is(static_cast<u16>(data.size()));
    s.read = std::string(data);
    return s;
  }
  // Splits the 32-bit position into DX for the high word and AX for the low one. Position 0x12345
  // is AX 0x2345 and DX 1.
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

// The access code becomes AL. It is not masked, so that a case can pass the sharing and no-inherit
// bits as well.
file_step open_file(std::string name, u8 access) {
  file_step s = service(static_cast<u16>(0x3D00 | access));
  s.uses = file_step::operand::name;
  s.name = std::move(name);
  return s;
}

// The count must stay within the 512 bytes from data_at to the end of the buffer, as the data
// lands on the program's stack.
file_step read_from(u16 handle, u16 count) {
  file_step s = service(0x3F00, handle, count);
  s.uses = file_step::operand::buffer;
  return s;
}

file_step write_to(u16 handle, std::string bytes) {
  // The size has to be read before the string is moved from, two lines below.
  file_step s = service(0x4000, handle, static_cast<u16>(bytes.size()));
  s.uses = file_step::operand::buffer;
  s.bytes = std::move(bytes);
  return s;
}

// A write of no bytes: sets the file's size to the position.
file_step set_size(u16 handle) {
  return write_to(handle, "");
}

// The signed distance travels in CX:DX as two's complement. For -5 that is 0xFFFFFFFB, so CX is
// 0xFFFF and DX 0xFFFB.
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

// The old name goes to DS:DX and the new one to ES:DI, so this step needs two places in the
// buffer.
file_step rename_file(std::string from, std::string to) {
  file_step s = service(0x5600);
  s.uses = file_step::operand::names;
  s.name = std::move(from);
  s.target = std::move(to);
  return s;
}

// Opens a.txt `count` times for reading, expecting handles from `first` on.
std::vector<file_step> opens(u16 first, u16 count, std::vector<file_step> then) {
  // With first 5 and count 59 the last handle expected is 5 + 59 - 1 = 63, the highest in a table
  // of 64. Handles 0 to 4 are in use from the start.
  std::vector<file_step> steps;
  for (u16 i = 0; i < count; ++i)
    steps.push_back(open_file("a.txt", 0).is(static_cast<u16>(first + i)));
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

// Drive C: at the start of every file case.
const std::string raw_bytes("a\r\nb\x1A\0c\xFF", 8);

// Builds the same drive for each case. The names and contents here are what the case tables count
// on: ten.txt holds its own offsets as digits, so a read shows where it began.
void make_drive(const harness &h) {
  h.write_file("a.txt", "alpha");
  h.write_file("ten.txt", "0123456789");
  // No write permission for anybody, which is what makes this file read-only for the program.
  h.write_file("ro.txt", "read only", 0444);
  // The content has CR LF, the 1Ah that ends text files in DOS, and a NUL, so a translation or an
  // early stop on the way would change what comes back.
  h.write_file("raw.bin", raw_bytes);
  h.write_file("sub/b.txt", "bravo");
  h.write_file("noext", "none");
  // Named as DOS would cut LONGFILENAME.TEXT: eight characters, then three.
  h.write_file("longfile.tex", "long");
}

// A drive, a sequence of calls in one program, and the state expected at the end. The limits
// default to the largest values, and a case lowers one to reach an edge with few steps.
struct file_case {
  std::string title;
  std::vector<file_step> steps;
  // Changes against the drive as it was made. A rename is two of them: the old name deleted and
  // the new one with its content. With no changes listed, the case also asserts that the drive is
  // untouched.
  std::map<std::string, std::optional<std::string>> changes = {};  // none: deleted
  u16 handle_table_size = platform::max_handle_table_size;
  u32 file_limit = platform::max_dos_file_size;
  // The output is compared in every case, so the empty default means that nothing may reach
  // standard output.
  std::string input = {}, out = {};  // standard input, and what reaches standard output
};

// The buffer the steps use: names at 0 and 256, bytes read or written at 512.
constexpr u16 buffer_size = 1024, target_at = 256, data_at = 512;

TEST(DosServices, FileServicesBehaveAsDosDoes) {
  // The limit cases can be followed by hand. With a limit of 12, ten.txt has 10 bytes, so "abcd"
  // written at 10 puts down 2 of them and the next write 0. In a.txt a seek to 9 leaves a gap of
  // zeros after the 5 bytes of "alpha", and of "1234" only 3 fit, which leaves the pointer at 12.
  // Moving on by 0x7FFFFFFF gives 0x8000000B, well past the limit, because the limit binds writes
  // and not seeks.
  const file_case cases[] = {
      // 3Dh
      {"3Dh opens for access 0, 1 and 2 without changing the file; access 3 gives 5",
       {open_file("a.txt", 0).is(5), open_file("a.txt", 1).is(6), open_file("a.txt", 2).is(7),
        open_file("a.txt", 3).fails(5), read_from(5, 16).gives("alpha"), close_handle(6),
        close_handle(7)}},
      {"3Dh takes the access from AL's low three bits, whatever the sharing and no-inherit "
       "bits above them say, and the handle reads and writes as that access allows",
       {open_file("a.txt", 0x10).is(5), open_file("a.txt", 0x20).is(6),
        open_file("a.txt", 0x40).is(7), open_file("a.txt", 0x80).is(8),
        open_file("a.txt", 0x41).is(9), open_file("ten.txt", 0xC2).is(10),
        read_from(5, 16).gives("alpha"), read_from(8, 16).gives("alpha"), write_to(6, "x").fails(5),
        write_to(8, "x").fails(5), read_from(9, 1).fails(5), write_to(9, "A").is(1),
        read_from(10, 2).gives("01"), write_to(10, "!").is(1)},
       {{"a.txt", "Alpha"}, {"ten.txt", "01!3456789"}}},
      {"3Dh refuses access codes 3 to 7 with 5, also with the upper bits set",
       {open_file("a.txt", 3).fails(5), open_file("a.txt", 4).fails(5),
        open_file("a.txt", 5).fails(5), open_file("a.txt", 6).fails(5),
        open_file("a.txt", 7).fails(5), open_file("a.txt", 0x13).fails(5),
        open_file("a.txt", 0xC7).fails(5), open_file("a.txt", 0).is(5)}},
      {"3Dh: missing 2, missing directory 3, directory 5, empty name or wildcard 2",
       {open_file("none.txt", 0).fails(2), open_file("nodir\\a.txt", 0).fails(3),
        open_file("sub", 0).fails(5), open_file("C:\\SUB", 2).fails(5), open_file("", 0).fails(2),
        open_file("*.txt", 0).fails(2), open_file("a?.txt", 0).fails(2),
        open_file("sub\\*.*", 0).fails(2), open_file("a.txt", 0).is(5)}},
      {"3Dh reads names as DOS does: 8.3, cut, trailing blanks dropped; a second dot or a "
       "leading blank finds nothing, and dots alone are no name",
       {open_file("A.TXT ", 0).is(5), open_file("NOEXT.", 0).is(6),
        open_file("LONGFILENAME.TEXT", 0).is(7), open_file("LONGFILE.TEXT", 0).is(8),
        read_from(5, 16).gives("alpha"), read_from(6, 16).gives("none"),
        read_from(8, 16).gives("long"), open_file("A.TXT.", 0).fails(2),
        open_file(" A.TXT", 0).fails(2), open_file("...", 0).fails(3),
        open_file("sub\\..\\sub\\b.txt", 0).is(9)}},
      {"3Dh opens NUL, with any extension and in any directory, for every access: it takes "
       "every write, reads as end of file and seeks to 0; PRN, LPT1, AUX and COM1 are null "
       "devices too, another reserved name gives 2, a missing directory or NUL: 3",
       {open_file("NUL", 0).is(5),
        open_file("nul", 1).is(6),
        open_file("C:\\SUB\\NUL.TXT", 2).is(7),
        write_to(6, "gone").is(4),
        write_to(7, "gone").is(4),
        set_size(7).is(0),
        read_from(5, 16).gives(""),
        read_from(7, 16).gives(""),
        write_to(5, "x").fails(5),
        read_from(6, 1).fails(5),
        seek_in(7, 0, 100).at(0),
        seek_in(7, 2, 5).at(0),
        open_file("PRN", 1).is(8),
        open_file("lpt1", 1).is(9),
        open_file("AUX", 2).is(10),
        open_file("Com1.Dat", 2).is(11),
        write_to(8, "page").is(4),
        read_from(11, 4).gives(""),
        open_file("COM2", 0).fails(2),
        open_file("CLOCK$", 2).fails(2),
        open_file("nodir\\NUL", 0).fails(3),
        open_file("NUL:", 0).fails(3),
        open_file("NUL", 3).fails(5)}},
      {"CON reads the machine's standard input where handle 0 reads it and writes where "
       "handle 1 writes, also once handles 0 and 1 are closed or name other files",
       {read_from(0, 2).gives("ab"), open_file("CON", 2).is(5), read_from(5, 2).gives("cd"),
        write_to(5, "12").is(2), write_to(1, "34").is(2), close_handle(0), close_handle(1),
        open_file("a.txt", 0).is(0), read_from(5, 2).gives("ef"), write_to(5, "56").is(2),
        open_file("con.txt", 0).is(1), read_from(1, 8).gives("gh"), write_to(1, "x").fails(5),
        read_from(0, 8).gives("alpha"), seek_in(5, 2, 0).at(0), set_size(5).is(0)},
       {},
       platform::max_handle_table_size,
       platform::max_dos_file_size,
       "abcdefgh",
       "123456"},
      {"41h and 56h of a device name give 2; a byte DOS forbids in either name 3; a new name "
       "with a wildcard or + 3; nothing changes",
       {delete_file("NUL").fails(2), delete_file("sub\\con.txt").fails(2),
        rename_file("a.txt", "NUL").fails(2), rename_file("a.txt", "AUX").fails(2),
        rename_file("a.txt", "CON.TXT").fails(2), rename_file("NUL", "new.txt").fails(2),
        rename_file("a.txt", "A\001B.TXT").fails(3), rename_file("a.txt", "A|B.TXT").fails(3),
        rename_file("a.txt", "A\"B.TXT").fails(3), rename_file("none.txt", "A[B].TXT").fails(3),
        rename_file("a.txt", "A+B.TXT").fails(3), rename_file("a.txt", "A?.TXT").fails(3),
        open_file("A;B.TXT", 0).fails(3), delete_file("A=B.TXT").fails(3),
        open_file("a+b.txt", 0).fails(2), delete_file("a+.txt").fails(2)}},
      {"56h cuts the new name as DOS does",
       {rename_file("a.txt", "LONGNAME.TEXT"), open_file("longname.tex", 0).is(5),
        rename_file("ten.txt", "X.TXT.").fails(5)},
       {{"a.txt", std::nullopt}, {"LONGNAME.TEX", "alpha"}}},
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
      {"handles 0 to 4 are open: 3 and 4 take writes and read as end of file; once closed, "
       "the lowest is given out first",
       {write_to(3, "aux").is(3), write_to(4, "printer").is(7), read_from(3, 8).gives(""),
        read_from(4, 8).gives(""), close_handle(4), close_handle(3), open_file("a.txt", 0).is(3),
        read_from(3, 16).gives("alpha"), open_file("ten.txt", 0).is(4), open_file("a.txt", 0).is(5),
        close_handle(3), close_handle(3).fails(6), write_to(3, "x").fails(6)}},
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
      {"40h takes no file past its limit: a write that would pass it writes what fits, a short "
       "count with the carry clear, the gap left by a seek counting; 42h as ever",
       {open_file("ten.txt", 2).is(5), seek_in(5, 2, 0).at(10), write_to(5, "abcd").is(2),
        write_to(5, "x").is(0), seek_in(5, 1, 0).at(12), seek_in(5, 0, 1).at(1),
        write_to(5, "BC").is(2), open_file("a.txt", 1).is(6), seek_in(6, 0, 9).at(9),
        write_to(6, "1234").is(3), write_to(6, "5").is(0),
        seek_in(6, 1, 0x7FFFFFFF).at(0x8000000B)},
       {{"ten.txt", "0BC3456789ab"}, {"a.txt", std::string("alpha\0\0\0\0", 9) + "123"}},
       platform::max_handle_table_size,
       12},
      {"40h's limit counts from where the reads (a short one too) and writes before it left "
       "the pointer",
       {open_file("ten.txt", 2).is(5), read_from(5, 7).gives("0123456"), write_to(5, "ab").is(2),
        write_to(5, "cdef").is(3), open_file("a.txt", 2).is(6), read_from(6, 16).gives("alpha"),
        write_to(6, "1234567890").is(7)},
       {{"ten.txt", "0123456abcde"}, {"a.txt", "alpha1234567"}},
       platform::max_handle_table_size,
       12},
      {"at or past the limit nothing fits and the file reaches the limit; a file already "
       "larger is rewritten in place but grows no further; 40h with CX 0 sets no size past "
       "the limit",
       {open_file("a.txt", 2).is(5), seek_in(5, 0, 20).at(20),      write_to(5, "x").is(0),
        seek_in(5, 1, 0).at(20),     open_file("ten.txt", 2).is(6), seek_in(6, 0, 8).at(8),
        write_to(6, "ab").is(2),     write_to(6, "c").is(0),        seek_in(6, 0, 12).at(12),
        set_size(6).is(0),           seek_in(6, 2, 0).at(10),       seek_in(6, 0, 3).at(3),
        set_size(6).is(0),           seek_in(6, 0, 0).at(0),        write_to(6, "WXYZVU").is(6),
        write_to(6, "123").is(2),    open_file("noext", 2).is(7),   seek_in(7, 0, 30).at(30),
        set_size(7).is(0),           seek_in(7, 2, 0).at(8)},
       {{"a.txt", std::string("alpha\0\0\0", 8)},
        {"ten.txt", "WXYZVU12"},
        {"noext", std::string("none\0\0\0\0", 8)}},
       platform::max_handle_table_size,
       8},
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
    // Taken after the drive is made and before the program runs; the case's changes are then
    // applied to it. A file that no change mentions must therefore come out exactly as it went in.
    listing expected = list_drive(h.root());
    for (const auto &[name, content] : c.changes) {
      // An optional without a value means that the file must be gone. Otherwise the assignment
      // replaces the content or adds a name that was not there.
      if (content) {
        expected[name] = *content;
      } else {
        expected.erase(name);
      }
    }
    // The bytes of a read are copied out right after the call, since the next step uses the same
    // buffer again.
    std::vector<std::pair<registers, std::string>> out;
    run_options options;
    options.dos.handle_table_size = c.handle_table_size;
    options.dos.file_limit = c.file_limit;
    options.input = c.input;
    run_result r = h.run(
        raw_program("FILES",
                    [&] {
                      stack_buffer buffer(buffer_size);
                      u16 seg = buffer.address().segment, base = buffer.address().offset;
                      for (const file_step &s : c.steps) {
                        // A copy, because the case table is const and the addresses differ from
                        // run to run.
                        registers in = s.in;
                        switch (s.uses) {
                          // Places the new name and falls through, so that the old name is placed
                          // by the same code that serves the steps with a single name.
                          case file_step::operand::names:
                            // The first name has the 256 bytes below target_at, and this one the
                            // 256 below data_at, each including the NUL that ends it.
                            put_bytes(seg, static_cast<u16>(base + target_at), s.target + '\0');
                            in.es = seg;
                            in.di = static_cast<u16>(base + target_at);
                            [[fallthrough]];
                          case file_step::operand::name:
                            put_bytes(seg, base, s.name + '\0');
                            in.ds = seg;
                            in.dx = base;
                            break;
                          case file_step::operand::buffer:
                            // Wipes the data area before each read or write, so that bytes left by
                            // an earlier step cannot pass for what this read brought. It has to
                            // come before put_bytes, which lays the bytes to be written over the
                            // filling.
                            active_machine().fill(seg, static_cast<u16>(base + data_at),
                                                  buffer_size - data_at, '?');
                            put_bytes(seg, static_cast<u16>(base + data_at), s.bytes);
                            in.ds = seg;
                            in.dx = static_cast<u16>(base + data_at);
                            break;
                          case file_step::operand::none:
                            break;
                        }
                        registers got = call(in);
                        // AX is a count of bytes only after a successful read. After a failure it
                        // holds an error code, which must not be used as a length.
                        bool reads = in.ah() == 0x3F && !got.carry();
                        out.emplace_back(
                            got,
                            reads ? get_bytes(seg, static_cast<u16>(base + data_at), got.ax) : "");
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
        // A failed call promises nothing here but the carry and its code, so the other
        // expectations are skipped.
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
    // Compares the whole drive, which also catches a file that was created, cut short or left
    // behind without being named in the case.
    EXPECT_EQ(list_drive(h.root()), expected);
    EXPECT_EQ(r.out, c.out);
  }
}

// The handle tables lie side by side in target memory, so the entry just past a table
// is a byte that a program can set: a handle equal to the table's size must not read it.
TEST(DosServices, AHandleEqualToTheTableSizeNamesNoFile) {
  // Runs with the largest table and with one of 20, as the edge must lie at the size in force and
  // not at a fixed number.
  for (u16 size : {platform::max_handle_table_size, u16{20}}) {
    SCOPED_TRACE("a table of " + std::to_string(size) + " handles");
    harness h;
    std::vector<registers> got;
    run_options options;
    options.dos.handle_table_size = size;
    run_result r =
        h.run(raw_program(
                  "HANDLES",
                  [&] {
                    machine &m = active_machine();
                    u16 psp = m.process.psp;
                    // The PSP holds a far pointer to the program's handle table, with the offset
                    // at 34h and the segment at 36h. Entry n is the byte at offset n, so table +
                    // size is the first byte past the end and table + 1 the entry of standard
                    // output.
                    u16 seg = m.read16(psp, 0x36), table = m.read16(psp, 0x34);
                    // The entry past the table names standard output's file.
                    m.write8(seg, static_cast<u16>(table + size),
                             m.read8(seg, static_cast<u16>(table + 1)));
                    stack_buffer buffer(4);
                    put_bytes(buffer.address().segment, buffer.address().offset, "x");
                    registers write = call_registers(0x4000, size, 1, buffer.address().offset);
                    write.ds = buffer.address().segment;
                    // The elements of a braced list are evaluated from left to right, so the
                    // write, seek and close through the bad handle come before the write of no
                    // bytes to handle 1. That last call shows whether the close reached the file
                    // of standard output.
                    got = {call(write), call(0x4200, size), call(0x3E00, size), call(0x4000, 1, 0)};
                  }),
              options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_EQ(got.size(), 4u);
    // The first three calls use the bad handle and must give 6, the code for a handle that is not
    // open.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(got[i].carry()) << "call " << i;
      EXPECT_EQ(got[i].ax, 6) << "call " << i;
    }
    EXPECT_FALSE(got[3].carry());  // standard output is still open
    // Had the write gone through the planted entry, the "x" would be here.
    EXPECT_EQ(r.out, "");
  }
}

// ---------------------------------------------------------------------------------------
// Version, date and time, and functions the kernel does not offer.

TEST(DosServices, ClockAndVersionServicesBehaveAsDosDoes) {
  struct expectation {
    u16 ax_in;
    bool carry;
    // A register without a value is not compared. Where a row expects BX or CX to be 0, the kernel
    // has to have set it, because the calls go in with 0x5555 there.
    std::optional<u16> ax, bx, cx, dx;
  };
  struct clock_case {
    std::string title;
    u16 dos_version;
    // The moments that the clock hands out in turn. In the midnight case three calls share two
    // moments, and the third call is expected to see the second moment again.
    std::vector<date_time> instants;
    std::vector<expectation> calls;
  };
  // Year, month, day, weekday, hour, minute, second, hundredths.
  const date_time last_moment{1999, 12, 31, 5, 23, 59, 59, 99};
  const date_time first_moment{2000, 1, 1, 6, 0, 0, 0, 5};
  // The words pack two bytes each. Version 0x0616 is 6.22, as 0x16 is 22, and 30h returns it with
  // the bytes swapped as 0x1606. December 31 is 0x0C1F. 23:59 is 0x173B, and 59 seconds with 99
  // hundredths is 0x3B63. In 0x2A05 the AH of the call is still there and AL is 5 for Friday,
  // counted from Sunday as 0.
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
                                       // The calls run in one program, so the scripted clock moves
                                       // on from one to the next.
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

TEST(DosServices, HostileNamesGiveTheirErrorAndReachNothingOutsideDriveC) {
  // Drive C: is top/mid/c, and every escape names a file that is really there: `..\..\x`
  // top/x, `C:\..\x` top/mid/x, the absolute path and the links top/secret.txt. The
  // harness here only gives the temporary directory `top`.
  harness scratch;
  // The kernel gets `root` as drive C:, two levels below the scratch directory, so that one and
  // two steps up both end at files this test owns and can watch.
  const fs::path top(scratch.root()), mid = top / "mid", root = mid / "c";
  fs::create_directories(root / "sub");
  scratch.write_file("x", "top x");
  scratch.write_file("secret.txt", "secret");
  scratch.write_file("mid/x", "mid x");
  scratch.write_file("mid/c/a.txt", "alpha");
  fs::create_symlink(top / "secret.txt", root / "link_out");
  fs::create_symlink(top, root / "link_dir_out");
  // These two links stay inside the drive. They are refused as well, so the rule tested is that no
  // link is followed, and not just that none leads out.
  fs::create_symlink("a.txt", root / "link_in");
  fs::create_symlink("sub", root / "link_dir_in");
  // If the kernel opened the fifo in a way that waits for the other end, the test would hang here
  // rather than fail.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0666), 0);
  // Device 1,3 is the null device on Linux. Making a node needs privileges that the test may lack,
  // so a failure just leaves out the row that uses it.
  bool have_device = ::mknod((root / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;

  std::string absolute = (top / "secret.txt").string();
  std::string absolute_backslashed = absolute;
  std::replace(absolute_backslashed.begin(), absolute_backslashed.end(), '/', '\\');
  struct row {
    std::string name;
    u16 error;  // of 3Dh with each access code
  };
  // The errors listed are those of 3Dh. Names that climb above the root, pass through a link or
  // name another drive give 3, as a path that does not exist would. The special files are there
  // but cannot be opened, which gives 5.
  std::vector<row> rows = {
      {"..\\..\\x", 3},
      {"C:\\..\\x", 3},
      {"..\\x", 3},
      {"sub\\..\\..\\x", 3},
      {"sub/../../../x", 3},
      {absolute, 3},  // looked for under the root, where its directories are missing
      {absolute_backslashed, 3},
      {"C:" + absolute_backslashed, 3},
      {"link_out", 3},
      {"link_dir_out\\secret.txt", 3},
      {"link_in", 3},
      {"link_dir_in\\..\\a.txt", 3},
      {"fifo", 5},
      {std::string(200, 'A'), 3},  // no NUL in the 128 bytes DOS reads
      {"D:\\A.TXT", 3},
      {"d:a.txt", 3},
  };
  if (have_device) rows.push_back({"null", 5});

  // The machine and the kernel are set up directly and no program is loaded, since the drive must
  // be a directory deeper than the one the harness provides.
  machine m;
  platform::dos kernel(m, platform::settings{.record_calls = true},
                       platform::kernel_io{root.string(), {}, {}, {}});
  // Three names share this segment: the hostile one at 0, then two harmless ones. The longest
  // fixed name, 200 bytes and its NUL, ends below 0x0100, so it leaves "fresh.txt" intact.
  constexpr u16 names = 0x2000, fresh_at = 0x0100, a_txt_at = 0x0200;
  auto put_name = [&](u16 offset, std::string_view name) {
    std::string bytes = std::string(name) + '\0';
    m.write_block(names, offset,
                  std::span(reinterpret_cast<const u8 *>(bytes.data()), bytes.size()));
  };
  // DS and ES both point at the names, so DX and DI select the old and new name of a rename. The
  // carry goes in set, which means that a success has to clear it.
  auto dos = [&](u16 ax, u16 dx, u16 di = 0) {
    registers in;
    in.ax = ax;
    in.ds = in.es = names;
    in.dx = dx;
    in.di = di;
    in.flags |= flag_carry;
    return platform::dos_call(m, in);
  };
  put_name(fresh_at, "fresh.txt");
  put_name(a_txt_at, "a.txt");

  // Listing a tree reads its directories, which the watches would report. This snapshot is
  // therefore taken before they start, and the second one after both have been read.
  const listing before = list_drive(top.string());
  directory_watch top_events(top), mid_events(mid);
  for (const row &w : rows) {
    SCOPED_TRACE("name \"" + w.name + "\"");
    put_name(0, w.name);
    for (u8 access : {0, 1, 2}) {
      registers got = dos(static_cast<u16>(0x3D00 | access), 0);
      EXPECT_TRUE(got.carry()) << "access " << int{access};
      EXPECT_EQ(got.ax, w.error) << "access " << int{access};
    }
    // Only the carry is checked for 41h and 56h, because their codes differ from those of 3Dh: a
    // delete in a missing directory gives 2, for instance, where an open gives 3.
    EXPECT_TRUE(dos(0x4100, 0).carry()) << "deleted";
    // The two renames try the hostile name on both sides: first as the file to be taken, then as
    // the place where a.txt would be put.
    EXPECT_TRUE(dos(0x5600, 0, fresh_at).carry()) << "renamed";
    EXPECT_TRUE(dos(0x5600, a_txt_at, 0).carry()) << "a.txt renamed to it";
  }
  EXPECT_EQ(top_events.touched(), std::set<std::string>{}) << "a name reached the directory above";
  // The drive's own directory is listed to match names ignoring case; nothing else.
  std::set<std::string> mid_touched = mid_events.touched();
  mid_touched.erase("c");
  EXPECT_EQ(mid_touched, std::set<std::string>{}) << "a name reached the directory above";
  EXPECT_EQ(list_drive(top.string()), before);
  // Six calls per row: three opens, a delete and two renames. Sixteen rows make 96 records, and
  // the device row brings them to 102.
  EXPECT_EQ(kernel.calls().size(), rows.size() * 6);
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
                                     put_bytes(seg, base, "hello, world\r\n");
                                     registers write = call_registers(0x4000, 1, 14, base);
                                     write.ds = seg;
                                     int21(write);
                                     // The explicit length of 12 keeps the NUL after the 11
                                     // characters of the name; the literal alone would stop in
                                     // front of it.
                                     put_bytes(seg, base, std::string("MISSING.TXT\0", 12));
                                     open_in.ax = 0x3D00;
                                     open_in.ds = seg;
                                     open_in.dx = base;
                                     // Sets the flags exactly, with the carry clear, so that the
                                     // recorded input can be compared as a whole and the carry in
                                     // the output is known to come from the call.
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
  // Pins the format of the trace: counts and registers in hexadecimal, 14 bytes as 000E, and the
  // text quoted with its control characters escaped so that a call stays on one line.
  EXPECT_EQ(r.diagnostics,
            "21h 40h write  BX=0001 CX=000E -> AX=000E CF=0 \"hello, world\\r\\n\"\n"
            "21h 3Dh open   AL=00 \"MISSING.TXT\" -> AX=0002 CF=1\n");
  ASSERT_EQ(r.calls.size(), 2u);
  const platform::call_entry &open = r.calls[1];
  // The expected output is the input with two changes, the error in AX and the carry. Comparing
  // whole register sets also shows that a failed open leaves the other registers alone.
  registers open_out = open_in;
  open_out.ax = 2;
  open_out.flags = flag_interrupt | flag_carry;
  EXPECT_EQ(open.in, open_in);
  EXPECT_EQ(open.out, open_out);
  EXPECT_EQ(open.psp, psp);
  EXPECT_EQ(open.path, "MISSING.TXT");
  EXPECT_EQ(open.data, "");
}

TEST(DosServices, CallRecordKeepsBoundedCopiesOfWhatACallMoved) {
  std::string bytes;
  // A repeating alphabet rather than one letter, so that a copy that starts at the wrong place
  // would differ.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>('a' + i % 26);
  // With its NUL the name takes exactly 128 bytes, the longest that still counts as ended.
  const std::string long_name(127, 'N');
  harness h;
  run_options options;
  options.dos.trace = true;
  run_result r = h.run(raw_program("BOUNDS",
                                   [&] {
                                     stack_buffer buffer(512);
                                     u16 seg = buffer.address().segment,
                                         base = buffer.address().offset;
                                     registers in;
                                     in.ds = seg;
                                     in.dx = base;
                                     put_bytes(seg, base, bytes);
                                     in.ax = 0x4000;
                                     // Handle 4 is open from the start and takes the bytes without
                                     // sending them to standard output.
                                     in.bx = 4;
                                     in.cx = 300;
                                     call(in);
                                     put_bytes(seg, base, long_name + '\0');
                                     in.ax = 0x4100;
                                     // The registers are passed by value, so DS:DX still points at
                                     // the buffer from the first call, and only AX has to change.
                                     call(in);
                                     put_bytes(seg, base, bytes);  // no NUL in 128 bytes
                                     in.ax = 0x3D00;
                                     call(in);
                                   }),
                       options);
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0].out.ax, 300);
  // The record keeps the first 256 of the 300 bytes, although AX reports that all 300 were taken.
  EXPECT_EQ(r.calls[0].data, bytes.substr(0, 256));
  EXPECT_EQ(r.calls[1].path, long_name);
  EXPECT_EQ(r.calls[2].path, bytes.substr(0, 128));  // what DOS read of a name it refused
  // The trace cuts text at 64 characters and marks the cut with "...", while the record above
  // keeps up to 256 bytes of data and 128 of a name. The count 300 appears as 012C.
  EXPECT_EQ(r.diagnostics,
            "21h 40h write  BX=0004 CX=012C -> AX=012C CF=0 \"" + bytes.substr(0, 64) + "\"...\n" +
                "21h 41h delete \"" + long_name.substr(0, 64) + "\"... -> AX=0002 CF=1\n" +
                "21h 3Dh open   AL=00 \"" + bytes.substr(0, 64) + "\"... -> AX=0003 CF=1\n");
}

// Ignores SIGPIPE for its lifetime, as a program's host main does.
class ignore_sigpipe {
 public:
  // By default a write to a pipe without a reader ends the process with SIGPIPE. With the signal
  // ignored the write returns an error, which the kernel can turn into a DOS error code.
  ignore_sigpipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
  ~ignore_sigpipe() { std::signal(SIGPIPE, previous_); }
  // Not copyable, because a copy would put the old handler back while the first object still
  // counts on the signal being ignored.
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
      // On Linux a write to this device fails with "no space left", which stands for a full disk
      // without filling one. There is no reading end, so fds[0] stays -1.
      fds[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    }
    ASSERT_GE(fds[1], 0);
    // The reader has to be gone before the kernel writes, as a pipe with a reader simply takes the
    // bytes.
    if (w.kind == host::closed_pipe) {
      ::close(fds[0]);
      // Marks the descriptor as closed, so that the end of the loop does not close the same number
      // again.
      fds[0] = -1;
    }
    harness h;
    machine m;
    platform::standard_stream out;
    out.host_fd = fds[1];
    // Built without a program, so the call below comes from the host side with registers made by
    // hand.
    platform::dos kernel(m, platform::settings{.record_calls = true},
                         platform::kernel_io{h.root(), {}, out, {}});
    ::close(fds[1]);  // the kernel holds its own duplicate
    m.write_block(0x2000, 0, std::span(reinterpret_cast<const u8 *>(text.data()), text.size()));
    registers in = call_registers(0x4000, 1, static_cast<u16>(text.size()));
    in.ds = 0x2000;
    in.flags |= flag_carry;
    registers got = platform::dos_call(m, in);
    EXPECT_EQ(got.carry(), w.carry);
    EXPECT_EQ(got.ax, w.ax);
    ASSERT_EQ(kernel.calls().size(), 1u);
    EXPECT_EQ(kernel.calls()[0].psp, 0) << "a call with no process loaded";
    if (w.kind == host::open_pipe) {
      // Zeroed and longer than the 14 bytes expected, so that the text read back ends with a NUL
      // when it is made into a string.
      char back[32] = {};
      // The kernel is still alive at this point, so the bytes must have gone to the pipe during
      // the call and not wait in a buffer for its end.
      EXPECT_EQ(::read(fds[0], back, sizeof back), static_cast<ssize_t>(text.size()));
      EXPECT_EQ(std::string(back), text);
    }
    if (fds[0] >= 0) ::close(fds[0]);
  }
}

// ---------------------------------------------------------------------------------------
// Fault injection, a limited arena, the settings and the host's clock.

TEST(DosServices, InjectedFaultsFailOrCutShortReadsAndWrites) {
  using platform::injected_fault;
  struct result {
    bool carry;
    u16 ax;
    // Lets the vector of results be compared as a whole with EXPECT_EQ.
    bool operator==(const result &) const = default;
  };
  struct row {
    std::string title;
    std::vector<injected_fault> faults;
    std::vector<result> results;  // of the six calls below
    std::string out, err, read;
  };
  // Write "hello" and "world" to handle 1, "oops" to 2, open ten.txt, read 4 bytes twice.
  const result ok5{false, 5}, ok4{false, 4}, opened{false, 5};
  // A fault without a handle matches calls for any handle, and without `times` it hits one call.
  // With skip 1 and times 1 on handle 1, "hello" passes, "world" fails, and "oops" does not match
  // since it goes to handle 2. A short read of 1 brings "0" and the next read starts at 1 with
  // "1234", hence "01234". A failed read leaves the file pointer at 0, so the second one still
  // brings "0123".
  const row rows[] = {
      {"no fault", {}, {ok5, ok5, ok4, opened, ok4, ok4}, "helloworld", "oops", "01234567"},
      {"a failed write reports its error and writes nothing",
       {{.service = 0x40, .error = 5}},
       {{true, 5}, ok5, ok4, opened, ok4, ok4},
       "world",
       "oops",
       "01234567"},
      {"a fault for one handle spares the others",
       {{.service = 0x40, .handle = 2, .error = 29}},
       {ok5, ok5, {true, 29}, opened, ok4, ok4},
       "helloworld",
       "",
       "01234567"},
      {"matching calls let through first, then the number of calls it hits",
       {{.service = 0x40, .handle = 1, .skip = 1, .times = 1, .error = 29}},
       {ok5, {true, 29}, ok4, opened, ok4, ok4},
       "hello",
       "oops",
       "01234567"},
      {"a fault for every call",
       {{.service = 0x40, .times = 0xFFFF, .error = 5}},
       {{true, 5}, {true, 5}, {true, 5}, opened, ok4, ok4},
       "",
       "",
       "01234567"},
      {"a short write moves the bytes it reports, with the carry clear",
       {{.service = 0x40, .handle = 1, .short_count = 2}},
       {{false, 2}, ok5, ok4, opened, ok4, ok4},
       "heworld",
       "oops",
       "01234567"},
      {"a full disk: a count of 0 with the carry clear",
       {{.service = 0x40, .handle = 2}},
       {ok5, ok5, {false, 0}, opened, ok4, ok4},
       "helloworld",
       "",
       "01234567"},
      {"a failed read reports its error and moves nothing",
       {{.service = 0x3F, .error = 5}},
       {ok5, ok5, ok4, opened, {true, 5}, ok4},
       "helloworld",
       "oops",
       "0123"},
      {"a short read brings what it reports; the next one goes on from there",
       {{.service = 0x3F, .handle = 5, .short_count = 1}},
       {ok5, ok5, ok4, opened, {false, 1}, ok4},
       "helloworld",
       "oops",
       "01234"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.title);
    harness h;
    h.write_file("ten.txt", "0123456789");
    run_options options;
    options.faults = w.faults;
    std::vector<result> results;
    std::string read;
    run_result r = h.run(
        raw_program("FAULTS",
                    [&] {
                      stack_buffer buffer(64);
                      u16 seg = buffer.address().segment, base = buffer.address().offset;
                      // Makes one call with the bytes placed at DS:DX and notes its carry and AX.
                      // The open uses it too, with the name as the bytes; its handle and count are
                      // 0.
                      auto transfer = [&](u16 ax, u16 handle, std::string_view bytes, u16 count) {
                        put_bytes(seg, base, bytes);
                        registers in = call_registers(ax, handle, count, base);
                        in.ds = seg;
                        registers got = call(in);
                        results.push_back({got.carry(), got.ax});
                        // Joins what the successful reads brought, so that one string shows both
                        // the data and where the file pointer was.
                        if (ax == 0x3F00 && !got.carry()) read += get_bytes(seg, base, got.ax);
                      };
                      transfer(0x4000, 1, "hello", 5);
                      transfer(0x4000, 1, "world", 5);
                      transfer(0x4000, 2, "oops", 4);
                      transfer(0x3D00, 0, std::string("ten.txt\0", 8), 0);
                      // Handle 5 is written out here, as the open before it must have given the
                      // first free handle.
                      transfer(0x3F00, 5, "", 4);
                      transfer(0x3F00, 5, "", 4);
                    }),
        options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    EXPECT_EQ(results, w.results);
    EXPECT_EQ(r.out, w.out);
    EXPECT_EQ(r.err, w.err);
    EXPECT_EQ(read, w.read);
  }
}

TEST(DosServices, ALimitedArenaEndsAtTheTopTheSettingGives) {
  struct row {
    u16 top;
    bool loads;
  };
  // One round limit, one that is not a round number, and one that leaves too little room to load
  // the program.
  for (row w : {row{0x3000, true}, row{0x2345, true}, row{0x1100, false}}) {
    SCOPED_TRACE("top " + std::to_string(w.top));
    harness h;
    run_options options;
    options.dos.memory_top = w.top;
    u16 psp = 0, top_word = 0;
    registers too_large, largest;
    std::vector<control_block> chain;
    run_result r = h.run(raw_program("SMALL",
                                     [&] {
                                       machine &m = active_machine();
                                       psp = m.process.psp;
                                       // The word at offset 2 of the PSP tells a program where its
                                       // memory ends, so it has to follow the setting as well.
                                       top_word = m.read16(psp, 2);
                                       call(0x4A00, 0x400, 0, 0, psp);
                                       too_large = call(0x4800, 0xFFFF);
                                       // Asks for exactly the size that the failed call reported,
                                       // which must succeed and use up the arena.
                                       largest = call(0x4800, too_large.bx);
                                       chain = control_blocks();
                                     }),
                         options);
    // The program never started in this row, so there are no registers or control blocks to look
    // at, just the refusal and its message.
    if (!w.loads) {
      EXPECT_EQ(r.how, run_result::outcome::refused);
      EXPECT_EQ(r.message, "not enough memory to load the program");
      continue;
    }
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    EXPECT_EQ(top_word, w.top);
    EXPECT_TRUE(too_large.carry());
    EXPECT_EQ(too_large.ax, 8);
    // The free block's control block is at PSP + 0x400, and its size is the top less that segment.
    EXPECT_EQ(too_large.bx, w.top - (psp + 0x400));
    EXPECT_FALSE(largest.carry());
    EXPECT_EQ(largest.ax, psp + 0x400 + 1);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back().signature, 'Z');
    // The allocation took the whole free block, so the last block of the chain ends at the limit
    // and still carries the 'Z'.
    EXPECT_EQ(chain.back().segment + chain.back().size, w.top);
  }
}

TEST(DosServices, SettingsComeFromTheHostEnvironment) {
  struct row {
    // Strings as a process gets them, "NAME=value". The fields below have the values expected when
    // no variable is set, so a row states just what differs. A row with a refusal does not use the
    // version it gives.
    std::vector<std::string> environment;
    u16 version = 0x0616;
    bool trace = false;
    std::string refused_about{};  // the variable a refusal names, or empty
    std::string refused_value{};
    bool heap_check = false;
    u32 file_limit = platform::max_dos_file_size;
  };
  // The second row has names that merely resemble the variables and must change nothing. A version
  // needs one or two digits, a point and two digits: 3.30 is 0x031E, as 30 is 0x1E, and 2.11 is
  // 0x020B. 6.2 is refused, and 0.99 and 100.00 are out of range. A row with a good version and a
  // bad trace value is refused as a whole. The file limit accepts 2147483647, which is 2^31 - 1,
  // and refuses the next number.
  const row rows[] = {
      {{}},
      {{"PATH=/bin", "MORVANE_OTHER=3.30", "MORVANE_DOS_VERSIONS=3.30", "XMORVANE_TRACE=1"}},
      {{"MORVANE_DOS_VERSION=3.30"}, 0x031E},
      {{"MORVANE_DOS_VERSION=5.00"}, 0x0500},
      {{"MORVANE_DOS_VERSION=2.11", "MORVANE_TRACE=1"}, 0x020B, true},
      {{"MORVANE_TRACE=0"}, 0x0616, false},
      {{"MORVANE_DOS_VERSION=6.2"}, 0, false, "MORVANE_DOS_VERSION", "6.2"},
      {{"MORVANE_DOS_VERSION=6.222"}, 0, false, "MORVANE_DOS_VERSION", "6.222"},
      {{"MORVANE_DOS_VERSION=6"}, 0, false, "MORVANE_DOS_VERSION", "6"},
      {{"MORVANE_DOS_VERSION=622"}, 0, false, "MORVANE_DOS_VERSION", "622"},
      {{"MORVANE_DOS_VERSION=.22"}, 0, false, "MORVANE_DOS_VERSION", ".22"},
      {{"MORVANE_DOS_VERSION=six"}, 0, false, "MORVANE_DOS_VERSION", "six"},
      {{"MORVANE_DOS_VERSION=6,22"}, 0, false, "MORVANE_DOS_VERSION", "6,22"},
      {{"MORVANE_DOS_VERSION= 6.22"}, 0, false, "MORVANE_DOS_VERSION", " 6.22"},
      {{"MORVANE_DOS_VERSION=6.22 "}, 0, false, "MORVANE_DOS_VERSION", "6.22 "},
      {{"MORVANE_DOS_VERSION=+6.22"}, 0, false, "MORVANE_DOS_VERSION", "+6.22"},
      {{"MORVANE_DOS_VERSION=6.2x"}, 0, false, "MORVANE_DOS_VERSION", "6.2x"},
      {{"MORVANE_DOS_VERSION=0.99"}, 0, false, "MORVANE_DOS_VERSION", "0.99"},
      {{"MORVANE_DOS_VERSION=100.00"}, 0, false, "MORVANE_DOS_VERSION", "100.00"},
      {{"MORVANE_DOS_VERSION="}, 0, false, "MORVANE_DOS_VERSION", ""},
      {{"MORVANE_TRACE=yes"}, 0, false, "MORVANE_TRACE", "yes"},
      {{"MORVANE_TRACE=2"}, 0, false, "MORVANE_TRACE", "2"},
      {{"MORVANE_TRACE="}, 0, false, "MORVANE_TRACE", ""},
      {{"MORVANE_DOS_VERSION=3.30", "MORVANE_TRACE=on"}, 0, false, "MORVANE_TRACE", "on"},
      {{"MORVANE_HEAP_CHECK=1"}, 0x0616, false, "", "", true},
      {{"MORVANE_HEAP_CHECK=0", "MORVANE_TRACE=1"}, 0x0616, true},
      {{"MORVANE_HEAP_CHECK=yes"}, 0, false, "MORVANE_HEAP_CHECK", "yes"},
      {{"MORVANE_HEAP_CHECK="}, 0, false, "MORVANE_HEAP_CHECK", ""},
      // A refused value is shown escaped, so that the message stays one line.
      {{"MORVANE_TRACE=1\nX"}, 0, false, "MORVANE_TRACE", "1\\nX"},
      {{"MORVANE_DOS_VERSION=\x1B[2J"}, 0, false, "MORVANE_DOS_VERSION", "\\x1B[2J"},
      {{"MORVANE_FILE_LIMIT=1"}, 0x0616, false, {}, {}, false, 1},
      {{"MORVANE_FILE_LIMIT=65536", "MORVANE_HEAP_CHECK=1"}, 0x0616, false, {}, {}, true, 65536},
      {{"MORVANE_FILE_LIMIT=2147483647"}, 0x0616, false, {}, {}, false, 2147483647},
      {{"MORVANE_FILE_LIMIT=0"}, 0, false, "MORVANE_FILE_LIMIT", "0"},
      {{"MORVANE_FILE_LIMIT=2147483648"}, 0, false, "MORVANE_FILE_LIMIT", "2147483648"},
      {{"MORVANE_FILE_LIMIT=99999999999999999999"},
       0,
       false,
       "MORVANE_FILE_LIMIT",
       "99999999999999999999"},
      {{"MORVANE_FILE_LIMIT=-1"}, 0, false, "MORVANE_FILE_LIMIT", "-1"},
      {{"MORVANE_FILE_LIMIT=+100"}, 0, false, "MORVANE_FILE_LIMIT", "+100"},
      {{"MORVANE_FILE_LIMIT=100 "}, 0, false, "MORVANE_FILE_LIMIT", "100 "},
      {{"MORVANE_FILE_LIMIT=1e6"}, 0, false, "MORVANE_FILE_LIMIT", "1e6"},
      {{"MORVANE_FILE_LIMIT=0x100"}, 0, false, "MORVANE_FILE_LIMIT", "0x100"},
      {{"MORVANE_FILE_LIMIT="}, 0, false, "MORVANE_FILE_LIMIT", ""},
  };
  for (const row &w : rows) {
    std::string shown;
    // Holds pointers into the strings of the row, which outlive the call. The null pointer added
    // after the loop ends the list, as in the environment of a process.
    std::vector<const char *> envp;
    for (const std::string &e : w.environment) {
      envp.push_back(e.c_str());
      shown += e + "; ";
    }
    envp.push_back(nullptr);
    SCOPED_TRACE(shown);
    auto got = platform::settings_from_environment(envp.data());
    if (!w.refused_about.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      const std::string &message = std::get<std::string>(got);
      EXPECT_NE(message.find(w.refused_about), std::string::npos) << message;
      // The value is looked for together with its quotes, so that blanks around it and an empty
      // value are visible in the message.
      EXPECT_NE(message.find("\"" + w.refused_value + "\""), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      // After a refusal there are no settings to compare.
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<platform::settings>(got)) << std::get<std::string>(got);
    const platform::settings &s = std::get<platform::settings>(got);
    EXPECT_EQ(s.dos_version, w.version);
    EXPECT_EQ(s.trace, w.trace);
    EXPECT_EQ(s.heap_check, w.heap_check);
    EXPECT_FALSE(s.record_calls) << "no executable reads the record";
    EXPECT_EQ(s.file_limit, w.file_limit);
  }
}

// DOS counts timer ticks (1193180 / 65536 a second) and gives the time of day from them,
// so that each reading lies on a tick. The readings go on until four different times
// were seen (a few ticks), a few milliseconds apart.
TEST(DosServices, TheHostClockGivesTheTimeOfATimerTick) {
  std::vector<registers> dates, times;
  harness h;
  run_result r = h.run(raw_program("TICKS", [&] {
    // Counts the different times by the CX and DX of 2Ch: hour and minute, second and hundredths.
    std::set<std::pair<u16, u16>> seen;
    // A tick lasts about 55 ms, so four different times take around 165 ms, or some 80 readings.
    // The bound of 400 ends the loop when the clock does not move on.
    while (seen.size() < 4 && times.size() < 400) {
      dates.push_back(call(0x2A00));
      times.push_back(call(0x2C00));
      seen.insert({times.back().cx, times.back().dx});
      ::usleep(2000);
    }
  }));
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE("reading " + std::to_string(i));
    const registers &d = dates[i], &t = times[i];
    EXPECT_FALSE(d.carry());
    EXPECT_FALSE(t.carry());
    // DOS dates start in 1980.
    EXPECT_GE(d.cx, 1980);
    EXPECT_GE(d.dh(), 1);
    EXPECT_LE(d.dh(), 12);
    EXPECT_GE(d.dl(), 1);
    EXPECT_LE(d.dl(), 31);
    EXPECT_LE(d.al(), 6);
    EXPECT_LE(t.ch(), 23);
    EXPECT_LE(t.cl(), 59);
    EXPECT_LE(t.dh(), 59);
    EXPECT_LE(t.dl(), 99);
    // The time of day in hundredths of a second, below 8640000. The products below exceed 32 bits,
    // hence the 64-bit type.
    std::uint64_t centis = ((t.ch() * 60u + t.cl()) * 60u + t.dh()) * 100u + t.dl();
    // A tick is 6553600 / 1193180, about 5.49, hundredths. Adding 6553599 before the division
    // rounds up. The line below turns the tick back into hundredths, rounded down, and has to
    // arrive at the same number. For 10 hundredths the tick is 2, and 2 ticks are 10.98, so 10 is
    // a valid reading. For 11 the tick is 3, which gives 16, so 11 does not lie on a tick.
    std::uint64_t tick = (centis * 1193180 + 6553599) / 6553600;  // the first at or after it
    EXPECT_EQ(tick * 6553600 / 1193180, centis) << "hundredths " << int{t.dl()};
  }
}

}  // namespace
}  // namespace morvane::test
