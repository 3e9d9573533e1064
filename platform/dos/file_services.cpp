// Handles and the file services: open, read, write, seek, close, delete, rename.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <morvane/platform/dos.h>
#include "platform/dos/kernel_state.h"

namespace morvane::platform {

namespace {

// A read or write keeps at most this many bytes of its data in the call record. The transfer
// itself is not limited by it: a read of 1000 bytes still returns AX=1000 with 256 bytes recorded.
constexpr std::size_t recorded_bytes = 256;

}  // namespace

void dos::init_handles() {
  auto make_std = [&](const standard_stream &s, u8 access) {
    auto f = std::make_unique<open_file>();
    f->access = access;
    if (s.host_fd >= 0) {
      f->type = open_file::kind::host_stream;
      f->fd = ::fcntl(s.host_fd, F_DUPFD_CLOEXEC, 3);  // never closes the host's own
    } else {
      f->type = open_file::kind::capture;
      f->output = s.output ? s.output : std::make_shared<std::string>();
      f->input = s.input ? s.input : std::make_shared<std::string>();
    }
    files_.push_back(std::move(f));
  };
  make_std(io_.in, 2);
  make_std(io_.out, 2);
  make_std(io_.err, 2);
  for (int i = 0; i < 2; ++i) {  // auxiliary and printer devices
    auto f = std::make_unique<open_file>();
    f->type = open_file::kind::null_device;
    files_.push_back(std::move(f));
  }
  // Slot 0 serves calls made with no process loaded.
  slot_used_[0] = true;
  machine_.fill(handle_tables_segment, handle_table_offset(0), max_handle_table_size, free_handle);
  for (u8 h = 0; h < 5; ++h) {
    machine_.write8(handle_tables_segment, static_cast<u16>(handle_table_offset(0) + h), h);
    files_[h]->references = 1;
  }
  // The console device's own references: standard input and output outlive every handle.
  ++files_[standard_input_file]->references;
  ++files_[standard_output_file]->references;
}

dos::open_file &dos::transfer_target(open_file &f, bool reading) {
  if (f.type != open_file::kind::console) return f;
  return *files_[reading ? standard_input_file : standard_output_file];
}

std::unique_ptr<dos::open_file> dos::open_device(std::string_view name) {
  auto f = std::make_unique<open_file>();
  if (name == "CON") {
    f->type = open_file::kind::console;
    return f;
  }
  // PRN and LPT1 are the printer behind handle 4, AUX and COM1 the auxiliary device behind
  // handle 3: like NUL they take every write and read as end of file.
  for (std::string_view null_name : {"NUL", "PRN", "LPT1", "AUX", "COM1"}) {
    if (name == null_name) {
      f->type = open_file::kind::null_device;
      return f;
    }
  }
  return nullptr;
}

u16 dos::table_slot() const {
  return processes_.empty() ? 0 : processes_.back().table_slot;
}

// Goes from handle to a byte in the current process's table, and from that byte to an entry in
// files_. The table lies in target memory, where a program can overwrite it, so the index is
// checked for range and for an empty entry before use.
dos::open_file *dos::file_for(u16 handle) {
  if (handle >= settings_.handle_table_size) return nullptr;
  u8 index = machine_.read8(handle_tables_segment,
                            static_cast<u16>(handle_table_offset(table_slot()) + handle));
  if (index == free_handle || index >= files_.size() || !files_[index]) return nullptr;
  return files_[index].get();
}

// Gives up one table entry's claim on a file; the last one closes the host descriptor. The entry
// is emptied rather than erased, since the tables hold indexes into files_ and erasing would shift
// them.
void dos::release_file(u8 index) {
  if (index >= files_.size() || !files_[index]) return;
  if (--files_[index]->references > 0) return;
  if (files_[index]->fd >= 0) ::close(files_[index]->fd);
  files_[index].reset();
}

// Ends a process's use of its files. One it shares with its parent loses a single reference and
// stays open for the parent.
void dos::close_all_handles(u16 slot) {
  for (u16 h = 0; h < max_handle_table_size; ++h) {
    u16 at = static_cast<u16>(handle_table_offset(slot) + h);
    u8 index = machine_.read8(handle_tables_segment, at);
    if (index != free_handle) release_file(index);
    machine_.write8(handle_tables_segment, at, free_handle);
  }
}

std::string dos::read_bytes(u16 segment, u16 offset, std::size_t count) const {
  std::string bytes(count, '\0');
  machine_.read_block(segment, offset, std::span(reinterpret_cast<u8 *>(bytes.data()), count));
  return bytes;
}

std::optional<std::string> dos::read_name(u16 segment, u16 offset, std::string &recorded) const {
  std::string name = read_bytes(segment, offset, dos_name_limit);
  std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  // Recorded before the check, so the trace shows the bytes even when no NUL lies within
  // dos_name_limit and the caller fails with path not found.
  recorded = name;
  if (nul == std::string::npos) return std::nullopt;
  return name;
}

// Returns the first fault due for this call and uses up one of its times. With skip 2 and times 1,
// two matching calls pass, the third gets the fault and later ones pass again. A times of 0xFFFF
// is not counted down, and a fault without a handle matches any handle.
const injected_fault *dos::take_fault(u8 service, u16 handle) {
  for (auto &f : faults_) {
    if (f.service != service || (f.handle && *f.handle != handle) || f.times == 0) continue;
    if (f.skip > 0) {
      --f.skip;
      // The search goes on after a skip is counted, so a later entry can still apply to this same
      // call.
      continue;
    }
    if (f.times != 0xFFFF) --f.times;
    return &f;
  }
  return nullptr;
}

void dos::file_open(registers &r, call_entry &call) {
  auto name = read_name(r.ds, r.dx, call.path);
  if (!name) return fail(r, dos_path_not_found);
  u16 base = handle_table_offset(table_slot());
  u16 handle = 0;
  while (handle < settings_.handle_table_size &&
         machine_.read8(handle_tables_segment, static_cast<u16>(base + handle)) != free_handle) {
    ++handle;
  }
  if (handle == settings_.handle_table_size) return fail(r, dos_too_many_open);
  // The access is AL's low three bits; the sharing mode and the no-inherit bit above them
  // are taken whatever they say and kept with the file.
  u8 access = r.al() & 7;
  drive_open_result opened = drive_.open(*name, access);
  if (opened.error) return fail(r, opened.error);
  std::unique_ptr<open_file> f;
  if (!opened.device.empty()) {
    // A name DOS reserves is never a file, also when the kernel has no such device.
    f = open_device(opened.device);
    if (!f) return fail(r, dos_file_not_found);
  } else {
    f = std::make_unique<open_file>();
    f->type = open_file::kind::host_file;
    f->fd = opened.fd;
  }
  f->access = access;
  f->mode_bits = r.al() & 0xF8;
  f->references = 1;
  std::size_t index = 0;
  while (index < files_.size() && files_[index]) ++index;
  if (index >= free_handle) {
    if (f->fd >= 0) ::close(f->fd);
    return fail(r, dos_too_many_open);
  }
  if (index == files_.size()) files_.emplace_back();
  files_[index] = std::move(f);
  machine_.write8(handle_tables_segment, static_cast<u16>(base + handle), static_cast<u8>(index));
  r.ax = handle;
}

void dos::file_read(registers &r, call_entry &call) {
  open_file *f = file_for(r.bx);
  if (!f) return fail(r, dos_invalid_handle);
  if (!f->reads()) return fail(r, dos_access_denied);
  u16 wanted = r.cx;
  if (const injected_fault *fault = take_fault(0x3F, r.bx)) {
    if (fault->error) return fail(r, fault->error);
    wanted = std::min(wanted, fault->short_count);
  }
  // The bytes go straight into target memory when the caller's buffer lies in one run
  // out of a watched vector table; a host copy first, then through the machine, when not.
  u8 *direct = wanted != 0 ? machine_.record_bytes(r.ds, r.dx, wanted) : nullptr;
  std::vector<u8> copy(direct ? 0 : wanted);
  std::span<u8> bytes(direct ? direct : copy.data(), wanted);
  std::size_t got = 0;
  open_file &source = transfer_target(*f, true);
  switch (source.type) {
    case open_file::kind::host_file:
      while (got < wanted) {
        ssize_t n = ::read(source.fd, bytes.data() + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          source.position += static_cast<off_t>(got);
          return fail(r, dos_access_denied);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      source.position += static_cast<off_t>(got);
      break;
    case open_file::kind::host_stream: {
      ssize_t n;
      do {
        n = wanted ? ::read(source.fd, bytes.data(), wanted) : 0;
      } while (n < 0 && errno == EINTR);
      got = n > 0 ? static_cast<std::size_t>(n) : 0;
      break;
    }
    case open_file::kind::capture:
      got = std::min<std::size_t>(wanted, source.input->size() - source.input_position);
      std::copy_n(source.input->begin() + static_cast<std::ptrdiff_t>(source.input_position), got,
                  bytes.begin());
      source.input_position += got;
      break;
    case open_file::kind::null_device:
    case open_file::kind::console:  // never the source: transfer_target gave standard input
      break;
  }
  if (!direct) machine_.write_block(r.ds, r.dx, bytes.first(got));
  call.data.assign(reinterpret_cast<const char *>(bytes.data()), std::min(got, recorded_bytes));
  r.ax = static_cast<u16>(got);
}

void dos::file_write(registers &r, call_entry &call) {
  open_file *f = file_for(r.bx);
  if (!f) return fail(r, dos_invalid_handle);
  if (!f->writes()) return fail(r, dos_access_denied);
  u16 count = r.cx;
  if (const injected_fault *fault = take_fault(0x40, r.bx)) {
    if (fault->error) return fail(r, fault->error);
    count = std::min(count, fault->short_count);
  }
  // The bytes are taken where they lie in target memory when they lie in one run; a host
  // copy, read through the machine, when they wrap.
  std::span<const u8> bytes = machine_.contiguous(r.ds, r.dx, r.cx);
  std::vector<u8> copy;
  if (bytes.size() != r.cx) {
    copy.resize(r.cx);
    machine_.read_block(r.ds, r.dx, copy);
    bytes = copy;
  }
  call.data.assign(reinterpret_cast<const char *>(bytes.data()),
                   std::min<std::size_t>(r.cx, recorded_bytes));
  if (r.cx == 0) {
    // A write of no bytes sets the file's size to the current position.
    if (f->type == open_file::kind::host_file) {
      if (u16 error = set_size_to_position(*f)) return fail(r, error);
    }
    r.ax = 0;
    return;
  }
  if (f->type == open_file::kind::host_file) {
    if (u16 error = fit_within_limit(*f, count)) return fail(r, error);
  }
  std::size_t done = 0;
  if (u16 error = write_bytes(*f, std::span(bytes.data(), count), done)) return fail(r, error);
  r.ax = static_cast<u16>(done);
}

namespace {

// Whether a host error means the disk is full: the transfer ends short, with no error.
bool disk_full(int host_errno) {
  return host_errno == ENOSPC || host_errno == EDQUOT;
}

}  // namespace

// A file may reach the limit, or its present size when that is larger: a file made
// larger on the host may be rewritten in place, never grown further.
u16 dos::fit_within_limit(open_file &f, u16 &count) {
  off_t here = f.position;
  // Most writes end within the limit, whatever the file's size.
  if (here + count <= static_cast<off_t>(settings_.file_limit)) return 0;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return dos_write_fault;
  off_t bound = std::max<off_t>(settings_.file_limit, st.st_size);
  if (here < bound) {
    count = static_cast<u16>(std::min<off_t>(count, bound - here));
    return 0;
  }
  // The gap that a seek left counts as part of the size: it takes the file to the bound,
  // and none of the bytes fits.
  count = 0;
  if (st.st_size < bound && ::ftruncate(f.fd, bound) != 0 && !disk_full(errno)) {
    return dos_write_fault;
  }
  return 0;
}

u16 dos::set_size_to_position(open_file &f) {
  off_t size = ::lseek(f.fd, 0, SEEK_CUR);
  if (size < 0) return dos_access_denied;
  if (size > static_cast<off_t>(settings_.file_limit)) {
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return dos_access_denied;
    size = std::min(size, std::max<off_t>(settings_.file_limit, st.st_size));
  }
  if (::ftruncate(f.fd, size) != 0) return dos_access_denied;
  return 0;
}

u16 dos::write_bytes(open_file &file, std::span<const u8> bytes, std::size_t &done) {
  done = 0;
  open_file &f = transfer_target(file, false);
  switch (f.type) {
    case open_file::kind::host_file:
    case open_file::kind::host_stream:
      // A host write that takes fewer bytes is retried; a full disk ends with a short
      // count, as DOS reports it; a closed pipe is a write fault.
      while (done < bytes.size()) {
        ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && disk_full(errno)) break;
        if (n < 0) {
          f.position += static_cast<off_t>(done);
          return dos_write_fault;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
      }
      f.position += static_cast<off_t>(done);
      break;
    case open_file::kind::capture:
      f.output->append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
      done = bytes.size();
      break;
    case open_file::kind::null_device:
    case open_file::kind::console:  // never the sink: transfer_target gave standard output
      done = bytes.size();
      break;
  }
  return 0;
}

void dos::file_seek(registers &r) {
  open_file *f = file_for(r.bx);
  if (!f) return fail(r, dos_invalid_handle);
  u8 method = r.al();
  if (method > 2) return fail(r, dos_invalid_function);
  if (f->type != open_file::kind::host_file) {
    r.ax = 0;
    r.dx = 0;
    return;
  }
  i32 distance = static_cast<i32>(static_cast<u32>(r.cx) << 16 | r.dx);
  off_t base = 0;
  if (method == 1) base = ::lseek(f->fd, 0, SEEK_CUR);
  if (method == 2) base = ::lseek(f->fd, 0, SEEK_END);
  off_t target = base + distance;
  // A position below 0 succeeds and leaves the pointer at the end of the file.
  off_t now = target < 0 ? ::lseek(f->fd, 0, SEEK_END) : ::lseek(f->fd, target, SEEK_SET);
  // A failed move may still have left the pointer at the end: ask where it stands.
  f->position = now >= 0 ? now : ::lseek(f->fd, 0, SEEK_CUR);
  if (now < 0) return fail(r, dos_access_denied);
  r.ax = static_cast<u16>(now);
  r.dx = static_cast<u16>(static_cast<u32>(now) >> 16);
}

void dos::file_close(registers &r) {
  if (!file_for(r.bx)) return fail(r, dos_invalid_handle);
  u16 at = static_cast<u16>(handle_table_offset(table_slot()) + r.bx);
  // The index is read before the entry is overwritten, since release_file needs it afterwards.
  u8 index = machine_.read8(handle_tables_segment, at);
  machine_.write8(handle_tables_segment, at, free_handle);
  release_file(index);
}

void dos::file_delete(registers &r, call_entry &call) {
  auto name = read_name(r.ds, r.dx, call.path);
  if (!name) return fail(r, dos_path_not_found);
  if (u16 e = drive_.remove(*name)) fail(r, e);
}

void dos::file_rename(registers &r, call_entry &call) {
  auto from = read_name(r.ds, r.dx, call.path);
  if (!from) return fail(r, dos_path_not_found);
  // The new name goes into call.data, where trace_line looks for it.
  auto to = read_name(r.es, r.di, call.data);
  if (!to) return fail(r, dos_path_not_found);
  if (u16 e = drive_.rename(*from, *to)) fail(r, e);
}

}  // namespace morvane::platform
