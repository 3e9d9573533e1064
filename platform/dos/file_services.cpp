// Handles and the file services: open, read, write, seek, close, delete, rename.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <morvane/platform/dos.h>
#include "platform/dos/kernel_state.h"

namespace morvane::platform {

namespace {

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
}

u16 dos::table_slot() const {
  return processes_.empty() ? 0 : processes_.back().table_slot;
}

dos::open_file *dos::file_for(u16 handle) {
  if (handle >= settings_.handle_table_size) return nullptr;
  u8 index = machine_.read8(handle_tables_segment,
                            static_cast<u16>(handle_table_offset(table_slot()) + handle));
  if (index == free_handle || index >= files_.size() || !files_[index]) return nullptr;
  return files_[index].get();
}

void dos::release_file(u8 index) {
  if (index >= files_.size() || !files_[index]) return;
  if (--files_[index]->references > 0) return;
  if (files_[index]->fd >= 0) ::close(files_[index]->fd);
  files_[index].reset();
}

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
  recorded = name;
  if (nul == std::string::npos) return std::nullopt;
  return name;
}

const injected_fault *dos::take_fault(u8 service, u16 handle) {
  for (auto &f : faults_) {
    if (f.service != service || (f.handle && *f.handle != handle) || f.times == 0) continue;
    if (f.skip > 0) {
      --f.skip;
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
  auto f = std::make_unique<open_file>();
  f->type = open_file::kind::host_file;
  f->fd = opened.fd;
  f->access = access;
  f->mode_bits = r.al() & 0xF8;
  f->references = 1;
  std::size_t index = 0;
  while (index < files_.size() && files_[index]) ++index;
  if (index >= free_handle) {
    ::close(opened.fd);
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
  switch (f->type) {
    case open_file::kind::host_file:
      while (got < wanted) {
        ssize_t n = ::read(f->fd, bytes.data() + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(r, dos_access_denied);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      break;
    case open_file::kind::host_stream: {
      ssize_t n;
      do {
        n = wanted ? ::read(f->fd, bytes.data(), wanted) : 0;
      } while (n < 0 && errno == EINTR);
      got = n > 0 ? static_cast<std::size_t>(n) : 0;
      break;
    }
    case open_file::kind::capture:
      got = std::min<std::size_t>(wanted, f->input->size() - f->input_position);
      std::copy_n(f->input->begin() + static_cast<std::ptrdiff_t>(f->input_position), got,
                  bytes.begin());
      f->input_position += got;
      break;
    case open_file::kind::null_device:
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
  std::vector<u8> bytes(r.cx);
  machine_.read_block(r.ds, r.dx, bytes);
  call.data.assign(reinterpret_cast<const char *>(bytes.data()),
                   std::min<std::size_t>(r.cx, recorded_bytes));
  if (r.cx == 0) {
    // A write of no bytes sets the file's size to the current position.
    if (f->type == open_file::kind::host_file) {
      off_t here = ::lseek(f->fd, 0, SEEK_CUR);
      if (here < 0 || ::ftruncate(f->fd, here) != 0) return fail(r, dos_access_denied);
    }
    r.ax = 0;
    return;
  }
  std::size_t done = 0;
  if (u16 error = write_bytes(*f, std::span(bytes.data(), count), done)) return fail(r, error);
  r.ax = static_cast<u16>(done);
}

u16 dos::write_bytes(open_file &f, std::span<const u8> bytes, std::size_t &done) {
  done = 0;
  switch (f.type) {
    case open_file::kind::host_file:
    case open_file::kind::host_stream:
      // A host write that takes fewer bytes is retried; a full disk ends with a short
      // count, as DOS reports it; a closed pipe is a write fault.
      while (done < bytes.size()) {
        ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;
        if (n < 0) return dos_write_fault;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
      }
      break;
    case open_file::kind::capture:
      f.output->append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
      done = bytes.size();
      break;
    case open_file::kind::null_device:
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
  if (now < 0) return fail(r, dos_access_denied);
  r.ax = static_cast<u16>(now);
  r.dx = static_cast<u16>(static_cast<u32>(now) >> 16);
}

void dos::file_close(registers &r) {
  if (!file_for(r.bx)) return fail(r, dos_invalid_handle);
  u16 at = static_cast<u16>(handle_table_offset(table_slot()) + r.bx);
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
  auto to = read_name(r.es, r.di, call.data);
  if (!to) return fail(r, dos_path_not_found);
  if (u16 e = drive_.rename(*from, *to)) fail(r, e);
}

}  // namespace morvane::platform
