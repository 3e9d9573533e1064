/*
 * Turns one run of a program into a run_result, whether it exits, faults or is refused at load.
 * The run overload for a main wraps it in a descriptor and passes it to the overload that does the
 * work. Machine and kernel are new for each run, but the temporary directory lasts as long as the
 * harness, so files left by one run are there for the next. The int21 helpers are for code already
 * inside such a program, since they act on the active machine.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "tests/support/harness.h"

namespace morvane::test {

using namespace platform;

std::vector<call_entry> run_result::calls_of(u8 function) const {
  std::vector<call_entry> out;
  for (const auto &c : calls) {
    if (c.in.ah() == function) out.push_back(c);
  }
  return out;
}

std::vector<call_entry> run_result::writes_to(u16 handle) const {
  std::vector<call_entry> out;
  for (const auto &c : calls_of(0x40)) {
    if (c.in.bx == handle) out.push_back(c);
  }
  return out;
}

harness::harness() {
  // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
  // real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "morvane-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

harness::~harness() {
  // The error_code overload does not throw on a failed removal; an exception leaving a destructor
  // would end the test process.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string harness::host_path(std::string_view name) const {
  return root_ + "/" + std::string(name);
}

void harness::write_file(std::string_view name, std::string_view bytes, unsigned mode) const {
  std::string path = host_path(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is flushed and closed at the end of this statement, before chmod sets the
  // mode regardless of the umask.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ::chmod(path.c_str(), mode);
}

std::string harness::read_file(std::string_view name) const {
  // A file that cannot be opened reads as an empty string; exists() tells the two apart.
  std::ifstream in(host_path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool harness::exists(std::string_view name) const {
  return std::filesystem::exists(host_path(name));
}

run_result harness::run(program_main main, const run_options &options) {
  return run(make_program("TEST", std::move(main), options.stack_size), options);
}

run_result harness::run(const program_descriptor &program, const run_options &options) {
  run_result result;
  // Shared with the kernel, so the text is still here after the inner block has destroyed the
  // kernel.
  auto out = std::make_shared<std::string>();
  auto err = std::make_shared<std::string>();
  auto in = std::make_shared<std::string>(options.input);
  machine m(diagnostic_channel::capture());
  {
    settings recorded = options.dos;
    recorded.record_calls = true;  // the result carries the record
    dos kernel(m, recorded,
               kernel_io{root_, {-1, nullptr, in}, {-1, out, nullptr}, {-1, err, nullptr}},
               options.clock ? options.clock : host_clock());
    for (const auto &f : options.faults) kernel.inject(f);
    for (const auto &p : options.programs) kernel.register_program(p);
    // The explicit length, 22 characters and the NUL, keeps the terminator that a plain C string
    // conversion would drop. An environment given as empty stays empty.
    std::string environment =
        options.environment.value_or(std::string("COMSPEC=C:\\COMMAND.COM\0", 23));
    try {
      result.exit_code = kernel.run(program, options.tail, environment);
      result.how = run_result::outcome::exited;
    } catch (const machine_fault &f) {
      m.end_caught();
      result.how = run_result::outcome::faulted;
      result.fault = f.kind;
      result.fault_segment = f.segment;
      result.fault_offset = f.offset;
      result.message = f.message + fault_source_text();
      m.diagnostics().write(result.message + "\n");
    } catch (const load_refused &r) {
      // exit_code keeps its initial 0 here and after a fault, which is why exited_with checks the
      // outcome too.
      result.how = run_result::outcome::refused;
      result.message = r.message;
    }
    // Taken on every outcome, and inside the block because the record is read from the kernel.
    result.calls = kernel.calls();
  }
  result.out = *out;
  result.err = *err;
  result.diagnostics = m.diagnostics().captured();
  return result;
}

program_descriptor raw_program(std::string name, std::function<void()> entry, u16 stack_size) {
  program_descriptor p;
  p.name = std::move(name);
  p.entry = std::move(entry);
  p.stack_size = stack_size;
  return p;
}

registers int21(registers in, segments ds_es) {
  machine &m = active_machine();
  registers keep = m.regs;
  in.cs = keep.cs;
  in.ss = keep.ss;
  in.sp = keep.sp;
  if (ds_es == segments::program_default) {
    if (in.ds == 0) in.ds = keep.ds;
    if (in.es == 0) in.es = keep.es;
  }
  m.regs = in;
  m.interrupt_21h();
  // Copied before the program's segments are put back, so the caller sees a DS or ES that the call
  // returned.
  registers out = m.regs;
  m.regs.ss = keep.ss;
  m.regs.sp = keep.sp;
  m.regs.ds = keep.ds;
  m.regs.es = keep.es;
  m.regs.cs = keep.cs;
  return out;
}

registers call_registers(u16 ax, u16 bx, u16 cx, u16 dx, u16 es) {
  registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.es = es;
  return r;
}

registers int21(u16 ax, u16 bx, u16 cx, u16 dx) {
  // DS stays 0 in these registers, as does ES, so the other overload fills in the program's own.
  return int21(call_registers(ax, bx, cx, dx));
}

}  // namespace morvane::test
