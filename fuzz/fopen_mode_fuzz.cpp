// fopen and freopen of stdout with a mode and a name from the input (a flags byte, then
// the mode and the name, each up to a NUL), on a drive that holds a few files.
//
// Invariants: the mode's class is the first entry of the mode table that the mode begins
// with; a mode of no class opens nothing (no DOS open, errno kept); otherwise DOS is asked
// once, with the class's access, for exactly the name given; a refused open leaves errno
// the DOS error, the stream table empty and memory as it was; an opened stream has the
// class's text and update flags and the handle DOS gave, and fclose gives it all back;
// nothing on the drive is created or changed.
#include <morvane/errno.h>
#include <morvane/stdio.h>
#include "fuzz/fuzz_support.h"
#include "startup/static_data.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::fuzz {
namespace {

using platform::u16;
using platform::u8;

// The mode table, in the order fopen tries it: the text, r w a as 0 1 2, binary, update.
struct mode_class {
  std::string_view text;
  int kind;
  bool binary, update;
};
constexpr mode_class mode_table[] = {
    {"r+b", 0, true, true}, {"rb+", 0, true, true}, {"w+b", 1, true, true}, {"wb+", 1, true, true},
    {"a+b", 2, true, true}, {"ab+", 2, true, true}, {"r+", 0, false, true}, {"w+", 1, false, true},
    {"a+", 2, false, true}, {"rb", 0, true, false}, {"wb", 1, true, false}, {"ab", 2, true, false},
    {"r", 0, false, false}, {"w", 1, false, false}, {"a", 2, false, false},
};

const mode_class *class_of(std::string_view mode) {
  for (const mode_class &c : mode_table) {
    if (mode.starts_with(c.text)) return &c;
  }
  return nullptr;
}

// What the drive holds at the start of every run.
void make_drive(const test::harness &h) {
  h.write_file("A.TXT", "alpha");
  h.write_file("ro.txt", "read only", 0444);
  h.write_file("sub/B.TXT", "bravo");
  h.write_file("LONGFILE.TEX", "long");
}

// The largest block DOS could give now, in paragraphs.
u16 largest_free_block() {
  platform::registers in = test::call_registers(0x4800, 0xFFFF);
  return test::int21(in).bx;
}

}  // namespace
}  // namespace morvane::fuzz

namespace morvane::fuzz {

int run_one(const std::uint8_t *data, std::size_t size) {
  input in(data, size);
  bool reopen = (in.byte() & 1) != 0;  // freopen of stdout rather than fopen
  std::string mode(in.string().substr(0, 64));
  std::string name(in.string().substr(0, 300));
  const mode_class *expected = class_of(mode);

  test::harness h;
  make_drive(h);
  const test::directory_snapshot drive_before = test::take_snapshot(h.root());
  bool opened = false, table_empty = false;
  t_int errno_after = 0, closed = 0;
  u16 memory_before = 0, memory_after = 0;
  platform::u16 handle = 0, text_mode = 0, update = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> m = test::in_target(mode), n = test::in_target(name);
    memory_before = largest_free_block();
    errno = 77;
    mark(1);
    far_ptr<FILE> f = reopen ? freopen(n, m, stdout) : fopen(n, m);
    mark(2);
    errno_after = errno;
    opened = !f.is_null();
    if (opened) {
      check(!reopen || f == stdout, "freopen of stdout gives stdout");
      handle = f->handle;
      text_mode = f->text_mode;
      update = f->update;
      closed = reopen ? 0 : fclose(f);
    }
    table_empty = true;
    for (t_unsigned i = 0; i < stream_slots; ++i) {
      table_empty = table_empty && far_ptr<FILE>(statics().stream_table[i]).is_null();
    }
    memory_after = largest_free_block();
    return 0;
  });
  check(result.exited_with(0), "the program ends", result.message);
  std::vector<platform::call_entry> calls = calls_between(result, 1, 2);
  std::size_t opens = count_of(calls, 0x3D);
  if (!expected) {
    check(!opened, "a mode of no class opens nothing", printable(mode));
    check(opens == 0, "a mode of no class asks DOS for nothing");
    check(errno_after == 77, "errno kept");
  } else {
    check(opens == 1, "one DOS open", printable(mode));
    const platform::call_entry *open = nullptr;
    for (const auto &c : calls) {
      if (c.in.ah() == 0x3D) open = &c;
    }
    u8 access = expected->update ? 2 : static_cast<u8>(expected->kind);
    check(open->in.al() == access, "the class's access", printable(mode));
    std::string asked = name.substr(0, name.find('\0'));
    check(open->path == asked || asked.size() >= platform::dos_name_limit,
          "DOS is asked for the name given", printable(open->path) + " " + printable(asked));
    if (open->carry()) {
      check(!opened, "a refused open gives null");
      check(errno_after == open->out.ax, "errno is the DOS error");
    } else {
      check(opened, "an open that DOS granted gives a stream");
      check(handle == open->out.ax, "the handle DOS gave");
      check(text_mode == (expected->binary ? 0 : 1) && update == (expected->update ? 1 : 0),
            "the class's text and update flags", printable(mode));
      check(closed == 0, "fclose of an untouched stream");
    }
  }
  check(table_empty, "no slot left taken");
  check(memory_before == memory_after, "memory given back");
  check(test::take_snapshot(h.root()) == drive_before, "the drive is unchanged");
  return 0;
}

}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return morvane::fuzz::run_one(data, size);
}
