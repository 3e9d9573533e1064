/*
 * Turns host surroundings into values the kernel works with: settings parsed from environment
 * variables, clocks as callable objects, and one process-wide list of programs. The loader parses
 * the settings first and stops if it gets a message instead, then looks its program up by name.
 * dos::find_program searches the same list after the kernel's own programs.
 */
#include <morvane/platform/dos.h>
#include "platform/dos/kernel_state.h"

namespace morvane::platform {

namespace {

// The first match wins, and a null envp counts as empty. The view points into the environment
// string itself; "NAME=" yields an empty value, not nullopt.
std::optional<std::string_view> lookup(const char *const *envp, std::string_view name) {
  for (; envp && *envp; ++envp) {
    std::string_view entry(*envp);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number of at most `largest`; none for anything else (a sign, a blank, too
// large a value).
std::optional<u32> decimal_up_to(std::string_view s, u32 largest) {
  if (!digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value is small before the next multiplication and no length
    // of input can overflow it.
    if (value > largest) return std::nullopt;
  }
  return static_cast<u32>(value);
}

}  // namespace

std::variant<settings, std::string> settings_from_environment(const char *const *envp) {
  settings s;
  if (auto v = lookup(envp, "MORVANE_DOS_VERSION")) {
    // major.minor with a two-digit minor: 3.30 is DOS 3.30, minor 30.
    std::size_t dot = v->find('.');
    std::string_view major = v->substr(0, dot);
    std::string_view minor =
        dot == std::string_view::npos ? std::string_view{} : v->substr(dot + 1);
    // The length limits keep std::stoi from throwing and each part within its byte: 6.22 becomes
    // 0x0616, 3.30 becomes 0x031E. Versions therefore compare as plain numbers, as start_process
    // does with 0x0300.
    if (dot == std::string_view::npos || !digits(major) || major.size() > 2 || !digits(minor) ||
        minor.size() != 2 || std::stoi(std::string(major)) == 0) {
      return "MORVANE_DOS_VERSION must be a major version of 1 to 99, a dot and a two-digit "
             "minor, such as 6.22 or 3.30 (got " +
             quoted(*v) + ")";
    }
    s.dos_version =
        static_cast<u16>(std::stoi(std::string(major)) << 8 | std::stoi(std::string(minor)));
  }
  for (auto [name, flag] :
       {std::pair{"MORVANE_TRACE", &s.trace}, std::pair{"MORVANE_NULL_CHECK", &s.null_check},
        std::pair{"MORVANE_HEAP_CHECK", &s.heap_check}}) {
    if (auto v = lookup(envp, name)) {
      if (*v != "0" && *v != "1")
        return std::string(name) + " must be 0 or 1 (got " + quoted(*v) + ")";
      *flag = *v == "1";
    }
  }
  if (auto v = lookup(envp, "MORVANE_FILE_LIMIT")) {
    std::optional<u32> limit = decimal_up_to(*v, max_dos_file_size);
    // Zero passes decimal_up_to, so it is refused here.
    if (!limit || *limit == 0) {
      return "MORVANE_FILE_LIMIT must be a number of bytes from 1 to 2147483647 (got " +
             quoted(*v) + ")";
    }
    s.file_limit = *limit;
  }
  return s;
}

namespace {

// DOS keeps the time of day as a count of timer ticks since midnight (1193180 / 65536
// ticks a second) and turns it back into hundredths, so that they step by 5 or 6.
date_time time_of_day_from_ticks(date_time d, std::uint64_t milliseconds_since_midnight) {
  constexpr std::uint64_t tick_numerator = 1193180, tick_denominator = 65536;
  // Both divisions round down, so the result is never later than the input and the hour stays
  // below 24. 1000 ms gives 18 ticks, which turn back into 98 hundredths.
  std::uint64_t ticks = milliseconds_since_midnight * tick_numerator / (tick_denominator * 1000);
  std::uint64_t centis = ticks * tick_denominator * 100 / tick_numerator;
  d.hour = static_cast<u8>(centis / 360000);
  d.minute = static_cast<u8>(centis / 6000 % 60);
  d.second = static_cast<u8>(centis / 100 % 60);
  d.hundredths = static_cast<u8>(centis % 100);
  return d;
}

}  // namespace

clock_source host_clock() {
  return [] {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    date_time d;
    d.year = static_cast<u16>(local.tm_year + 1900);
    d.month = static_cast<u8>(local.tm_mon + 1);
    d.day = static_cast<u8>(local.tm_mday);
    d.weekday = static_cast<u8>(local.tm_wday);
    // A leap second (tm_sec 60) counts as the last tick of its minute.
    std::uint64_t seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                            static_cast<std::uint64_t>(local.tm_min) * 60 +
                            static_cast<std::uint64_t>(std::min(local.tm_sec, 59));
    return time_of_day_from_ticks(d, seconds * 1000 + static_cast<std::uint64_t>(millis));
  };
}

clock_source scripted_clock(std::vector<date_time> instants) {
  // The position is shared, so copies of the clock advance through one sequence. Once the instants
  // run out the last one repeats: two instants are read as first, second, second.
  auto next = std::make_shared<std::size_t>(0);
  return [instants = std::move(instants), next] {
    if (instants.empty()) return date_time{};
    date_time d = instants[std::min(*next, instants.size() - 1)];
    ++*next;
    return d;
  };
}

std::string program_descriptor::path() const {
  // The extension is used as it stands, while dos::find_program compares with an upper-cased path:
  // it must be in upper case to be found.
  return "C:\\" + upper_case(name) + "." + extension;
}

namespace {
std::vector<program_descriptor> &catalog() {
  // Built on first use, so programs can be added during static initialisation, whatever the order
  // of the files. A later add may move the elements, which ends the life of pointers from find.
  static std::vector<program_descriptor> programs;
  return programs;
}
}  // namespace

void program_catalog::add(program_descriptor program) {
  catalog().push_back(std::move(program));
}

const program_descriptor *program_catalog::find(std::string_view name) {
  for (const auto &p : catalog()) {
    // The case must match here, unlike in dos::find_program.
    if (p.name == name) return &p;
  }
  return nullptr;
}

const std::vector<program_descriptor> &program_catalog::all() {
  return catalog();
}

}  // namespace morvane::platform
