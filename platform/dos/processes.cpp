// Programs and processes: the process builder, exec (4B00h), terminate (4Ch) and the
// child's exit code (4Dh).
#include <morvane/platform/dos.h>
#include <morvane/platform/code.h>
#include <morvane/platform/literal.h>
#include "platform/dos/kernel_state.h"

namespace morvane::platform {

namespace {

constexpr u16 max_environment = 0x8000;  // DOS's limit for an environment block
constexpr u16 dos_bad_environment = 10;
constexpr u16 destroyed = 0xDEAD;

u16 paragraphs(u32 bytes) {
  return static_cast<u16>((bytes + 15) / 16);
}

// A DOS path as the registry spells it: upper case, backslashes, drive and root.
std::string canonical_path(std::string_view path) {
  std::string p = upper_case(path);
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.size() >= 2 && p[1] == ':') {
    if (p[0] != 'C') return {};
    p.erase(0, 2);
  }
  if (p.empty() || p[0] != '\\') p.insert(p.begin(), '\\');
  return "C:" + p;
}

}  // namespace

void dos::register_program(program_descriptor program) {
  programs_.push_back(std::move(program));
}

const program_descriptor *dos::find_program(std::string_view dos_path) const {
  std::string wanted = canonical_path(dos_path);
  for (const auto &p : programs_) {
    if (p.path() == wanted) return &p;
  }
  for (const auto &p : program_catalog::all()) {
    if (p.path() == wanted) return &p;
  }
  return nullptr;
}

u8 dos::start_process(const program_descriptor &program, std::span<const u8> tail,
                      std::string environment, u16 parent_psp, u16 &error) {
  error = 0;
  // The environment block: the strings, an empty string, then (from DOS 3.00 on) the
  // word 1 and the program's full path.
  std::string block = std::move(environment);
  block += '\0';
  if (settings_.dos_version >= 0x0300 && settings_.trailer != environment_trailer::omitted) {
    block += settings_.trailer == environment_trailer::zero_word ? std::string("\0\0", 2)
                                                                 : std::string("\1\0", 2);
    block += program.path();
    block += '\0';
  }
  if (block.size() > max_environment) {
    error = dos_bad_environment;
    return 0;
  }
  std::optional<data_layout> laid_out = lay_out_data(program.data, program.own_data);
  if (!laid_out) {
    error = dos_invalid_format;  // more static data than one segment holds
    return 0;
  }
  const data_layout &data = *laid_out;
  u32 code_end = code_entries_offset + static_cast<u32>(code_registry::count()) * code_entry_size;
  u32 needed = 16u + paragraphs(program.code_size) + paragraphs(data.size) +
               paragraphs(program.stack_size == 0 ? 0x10000u : program.stack_size);
  if (needed > program_block_paragraphs || code_end > program.code_size) {
    error = dos_invalid_format;
    return 0;
  }
  u16 slot = 1;
  while (slot < handle_table_slots && slot_used_[slot]) ++slot;
  if (slot == handle_table_slots) {
    error = dos_insufficient_memory;  // nesting is bounded
    return 0;
  }

  u16 owner = current_owner(), largest = 0;
  u16 env_seg = allocate(paragraphs(block.size()), owner, largest, error);
  if (error) return 0;
  allocate(0xFFFF, owner, largest, error);  // finds the largest free block
  if (error == dos_arena_destroyed) return 0;
  u16 psp = largest >= needed ? allocate(largest, owner, largest, error) : 0;
  if (psp == 0) {
    registers r;
    r.es = env_seg;
    memory_free(r);
    error = error ? error : dos_insufficient_memory;
    return 0;
  }
  error = 0;
  machine_.write16(static_cast<u16>(env_seg - 1), 1, psp);
  machine_.write16(static_cast<u16>(psp - 1), 1, psp);
  machine_.write_block(env_seg, 0,
                       std::span(reinterpret_cast<const u8 *>(block.data()), block.size()));

  // The program segment prefix.
  machine_.fill(psp, 0, 256, 0);
  machine_.write8(psp, 0x00, 0xCD);
  machine_.write8(psp, 0x01, 0x20);
  machine_.write16(psp, 0x02, settings_.memory_top);
  machine_.write16(psp, 0x16, parent_psp);
  machine_.fill(psp, 0x18, 20, 0xFF);
  machine_.write16(psp, 0x2C, env_seg);
  machine_.write16(psp, 0x32, settings_.handle_table_size);
  machine_.write16(psp, 0x34, handle_table_offset(slot));
  machine_.write16(psp, 0x36, handle_tables_segment);
  machine_.write_block(psp, 0x80, tail.first(std::min<std::size_t>(tail.size(), 128)));

  // The child inherits its parent's handles, except those opened with no inheritance.
  // The table lies in target memory, where a program may have overwritten it: an entry
  // that names no open file is not inherited.
  slot_used_[slot] = true;
  u16 from = handle_table_offset(table_slot()), to = handle_table_offset(slot);
  for (u16 h = 0; h < max_handle_table_size; ++h) {
    u8 index = machine_.read8(handle_tables_segment, static_cast<u16>(from + h));
    bool inherits = h < settings_.handle_table_size && index < files_.size() && files_[index] &&
                    files_[index]->inherited();
    if (!inherits) index = free_handle;
    if (index != free_handle) ++files_[index]->references;
    machine_.write8(handle_tables_segment, static_cast<u16>(to + h), index);
  }

  // Code, data and stack, in that order after the PSP.
  u16 code_seg = static_cast<u16>(psp + 16);
  u16 data_seg = static_cast<u16>(code_seg + paragraphs(program.code_size));
  u16 stack_seg = static_cast<u16>(data_seg + paragraphs(data.size));
  machine_.fill(code_seg, 0, program.code_size, 0xCB);  // far returns
  machine_.write16(code_seg, code_data_segment_word, data_seg);
  load_program_data(machine_, data, program.data, program.own_data, data_seg, code_seg);

  registers parent_regs = machine_.regs;
  process_context parent_context = machine_.process;
  registers start;
  start.cs = code_seg;
  start.ds = start.es = psp;
  start.ss = stack_seg;
  start.sp = program.stack_size;
  machine_.regs = start;
  machine_.process = {psp, code_seg, program.code_size, data_seg, data.literal_base};
  processes_.push_back(process{psp, slot, 0, machine_.process});

  u8 exit_code = run_entry(program);

  close_all_handles(slot);
  slot_used_[slot] = false;
  // A chain that is broken when a process ends is reported once a run: the damage stays
  // for the ends that follow.
  if (free_owned_by(psp) && !arena_damage_reported_) {
    report_on_standard_error("Memory allocation error\r\n");
    arena_damage_reported_ = true;
  }
  processes_.pop_back();
  if (processes_.empty()) {
    boot_exit_code_ = exit_code;
  } else {
    processes_.back().last_child_exit = exit_code;
  }
  machine_.process = parent_context;
  machine_.regs = parent_regs;
  return exit_code;
}

u8 dos::run_entry(const program_descriptor &program) {
  u8 exit_code = 0;
  try {
    try {
      program.entry();
    } catch (const process_ended &end) {
      exit_code = end.exit_code;
    }
    // Nothing unwinds past here (a fault that the program caught itself included): the
    // parent's frames check the stack again.
    machine_.end_caught();
    machine_.check_deferred_fault();  // a frame that found the stack unbalanced
    if (settings_.heap_check) {
      std::vector<u16> blocks;
      arena_intact(blocks);  // a chain found broken at the end is this process's fault
    }
  } catch (const machine_fault &fault) {
    // As DOS ends a process that faults, a child ends alone and its parent goes on.
    if (processes_.size() == 1) throw;
    machine_.end_caught();
    machine_.discard_deferred_fault();
    arena_damage_reported_ = arena_damage_reported_ || fault.kind == fault_kind::arena_damaged;
    // Only the child's frames lay between the fault and here: it names the child's C
    // function, never the parent's that ran it.
    machine_.diagnostics().write(program.name + ": fault: " + fault.message + fault_source_text() +
                                 "\n");
    exit_code = fault_exit_code;
  }
  return exit_code;
}

u8 dos::run(const program_descriptor &program, std::string_view tail,
            std::string_view environment) {
  if (tail.size() > 126) throw load_refused{"command line too long: at most 126 characters"};
  std::vector<u8> tail_bytes;
  tail_bytes.push_back(static_cast<u8>(tail.size()));
  tail_bytes.insert(tail_bytes.end(), tail.begin(), tail.end());
  tail_bytes.push_back('\r');
  active_scope scope(machine_);
  machine_.watch_vector_table(settings_.null_check);
  u16 error = 0;
  u8 code = start_process(program, tail_bytes, std::string(environment), 0, error);
  switch (error) {
    case 0:
      if (machine_.vector_table_written()) report_on_standard_error("Null pointer assignment\r\n");
      return code;
    case dos_bad_environment:
      throw load_refused{"environment over 32 KB"};
    case dos_invalid_format:
      throw load_refused{"program image does not fit its memory block"};
    default:
      throw load_refused{"not enough memory to load the program"};
  }
}

// Handle 2 of the table that serves calls with no process loaded: the kernel's own, also
// while a child ends.
void dos::report_on_standard_error(std::string_view text) {
  u8 index = machine_.read8(handle_tables_segment, static_cast<u16>(handle_table_offset(0) + 2));
  if (index >= files_.size() || !files_[index]) return;
  std::size_t done = 0;
  write_bytes(*files_[index], std::span(reinterpret_cast<const u8 *>(text.data()), text.size()),
              done);
}

void dos::exec(registers &r, call_entry &call) {
  auto path = read_name(r.ds, r.dx, call.path);
  // The call comes before the child's calls in the record, its results once it returns.
  std::size_t index = calls_.size();
  if (settings_.record_calls) calls_.push_back(call);
  auto finish = [&] {
    call.out = r;
    if (settings_.trace) machine_.diagnostics().write(trace_line(call) + "\n");
    if (settings_.record_calls) calls_[index] = std::move(call);
  };
  const program_descriptor *program = path ? find_program(*path) : nullptr;
  if (!program) {
    fail(r, path ? dos_file_not_found : dos_path_not_found);
    return finish();
  }
  // The parameter block: environment segment, then far pointers to the tail and FCBs.
  u16 env_seg = machine_.read16(r.es, r.bx);
  u16 tail_off = machine_.read16(r.es, static_cast<u16>(r.bx + 2));
  u16 tail_seg = machine_.read16(r.es, static_cast<u16>(r.bx + 4));
  u16 parent_psp = processes_.empty() ? 0 : processes_.back().psp;
  if (env_seg == 0 && parent_psp != 0) env_seg = machine_.read16(parent_psp, 0x2C);
  // The strings, each with its NUL, up to the empty one that ends them; all of the
  // block's bytes when none ends them.
  std::string environment;
  if (env_seg != 0) {
    environment = read_bytes(env_seg, 0, max_environment);
    if (environment.starts_with('\0')) {
      environment.clear();
    } else if (std::size_t end = environment.find(std::string_view("\0\0", 2));
               end != std::string::npos) {
      environment.resize(end + 1);
    }
  }
  std::vector<u8> tail(machine_.read8(tail_seg, tail_off) + 2u);
  machine_.read_block(tail_seg, tail_off, tail);

  u16 error = 0;
  start_process(*program, tail, std::move(environment), parent_psp, error);
  if (error) {
    fail(r, error);
    return finish();
  }
  r.set_carry(false);
  if (settings_.exec_destroys_registers) r.ss = r.sp = r.ds = r.es = destroyed;
  finish();
}

void dos::terminate(registers &r) {
  machine_.end_process(r.al());
}

void dos::child_exit_code(registers &r) {
  r.ax = processes_.empty() ? boot_exit_code_ : processes_.back().last_child_exit;
}

}  // namespace morvane::platform
