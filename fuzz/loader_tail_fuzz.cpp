// The loader's settings, command tail and environment. The input is the host environment
// (strings up to an empty one) and then the arguments, each string ending in a NUL. The
// loader's own main runs the program "loadfuzz" in-process with them, its standard
// handles on memory files and drive C: in a scratch directory; the program prints its
// argc, argv and DOS environment.
//
// Invariants: a setting with a bad value, a tail over 126 characters or an environment
// over 32 KB is refused with status 125 and one line naming the cause, before the program
// runs; otherwise the program sees the tail split at single blanks (one leading blank
// skipped, at most 18 arguments), argv[0] the program's path from DOS 3.30 on, and the
// host environment without the MORVANE_ variables and with COMSPEC added when missing;
// the trace setting gives only trace lines on standard error.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <filesystem>

#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/string.h>
#include "fuzz/fuzz_support.h"
#include "startup/static_data.h"

extern char **environ;
int morvane_loader_main(int argc, char **argv);

namespace morvane::loadfuzz {

void print_hex(far_ptr<const char> s) {
  for (; *s != '\0'; ++s) printf("%02x"_far, static_cast<t_int>(static_cast<platform::u8>(*s)));
  printf("\n"_far);
}

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  printf("%d\n"_far, argc);
  for (t_int i = 0; i < argc; ++i) print_hex(far_ptr<char>(argv[i]));
  for (far_ptr<char> entry = statics().env_pointer; *entry != '\0'; entry += strlen(entry) + 1) {
    print_hex(entry);
  }
  return 0;
}

MORVANE_PROGRAM(loadfuzz, 4096)

}  // namespace morvane::loadfuzz

namespace morvane::fuzz {
namespace {

namespace fs = std::filesystem;

std::string hex(std::string_view s) {
  std::string out;
  char two[3];
  for (char c : s) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

// The value of the first NAME=value entry, as the settings read it.
std::optional<std::string_view> lookup(const std::vector<std::string> &env, std::string_view name) {
  for (const std::string &e : env) {
    if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') {
      return std::string_view(e).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

struct expected_settings {
  std::string refused;  // the variable whose value is refused, or empty
  unsigned version = 0x0616;
  bool trace = false;
};

expected_settings settings_of(const std::vector<std::string> &env) {
  expected_settings s;
  if (auto v = lookup(env, "MORVANE_DOS_VERSION")) {
    std::size_t dot = v->find('.');
    std::string_view major = v->substr(0, dot);
    std::string_view minor = dot == std::string_view::npos ? "" : v->substr(dot + 1);
    if (dot == std::string_view::npos || !all_digits(major) || major.size() > 2 ||
        !all_digits(minor) || minor.size() != 2 || std::stoi(std::string(major)) == 0) {
      s.refused = "MORVANE_DOS_VERSION";
      return s;
    }
    s.version =
        static_cast<unsigned>(std::stoi(std::string(major)) << 8 | std::stoi(std::string(minor)));
  }
  for (std::string_view name : {"MORVANE_TRACE", "MORVANE_NULL_CHECK", "MORVANE_HEAP_CHECK"}) {
    if (auto v = lookup(env, name)) {
      if (*v != "0" && *v != "1") {
        s.refused = name;
        return s;
      }
      if (name == "MORVANE_TRACE") s.trace = *v == "1";
    }
  }
  return s;
}

// The arguments as the start-up code cuts the tail: one leading blank skipped, then
// words ending at each blank, at most 18.
std::vector<std::string> split_tail(std::string_view tail) {
  std::vector<std::string> words;
  if (tail.starts_with(' ')) tail.remove_prefix(1);
  if (tail.empty()) return words;
  for (;;) {
    std::size_t blank = tail.find(' ');
    words.emplace_back(tail.substr(0, blank));
    if (blank == std::string_view::npos || words.size() == 18) break;
    tail.remove_prefix(blank + 1);
  }
  return words;
}

// A memory file to stand for a standard handle.
int memory_file(const char *name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  return fd;
}

std::string contents_of(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

struct loader_run {
  int status = 0;
  std::string out, err;
};

// Runs the loader's main with these arguments and this host environment, its standard
// handles on memory files and its working directory a scratch directory.
loader_run run_loader(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  static const fs::path scratch = [] {
    std::string pattern = (fs::temp_directory_path() / "morvane-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch, ignored);
    });
    return fs::path(pattern);
  }();
  std::vector<std::string> argv_text{"loadfuzz"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv, envp;
  for (std::string &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  for (std::string &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out = memory_file("out"), err = memory_file("err");
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  check(in >= 0 && here >= 0 && saved[0] >= 0 && saved[1] >= 0 && saved[2] >= 0, "descriptors");
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  char **host_environment = environ;
  environ = envp.data();
  check(::chdir(scratch.c_str()) == 0, "chdir");

  loader_run run;
  run.status = morvane_loader_main(static_cast<int>(argv.size() - 1), argv.data());

  ::fchdir(here);
  environ = host_environment;
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  run.out = contents_of(out);
  run.err = contents_of(err);
  for (int fd : {out, err, in, here}) ::close(fd);
  return run;
}

std::vector<std::string> lines_of(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t at = text.find(end);
    check(at != std::string_view::npos, "whole lines", printable(text));
    lines.emplace_back(text.substr(0, at));
    text.remove_prefix(at + end.size());
  }
  return lines;
}

}  // namespace
}  // namespace morvane::fuzz

namespace morvane::fuzz {

int run_one(const std::uint8_t *data, std::size_t size) {
  input in(data, size);
  std::vector<std::string> env, args;
  for (std::string_view s = in.string(); !s.empty() && env.size() < 64; s = in.string()) {
    env.emplace_back(s);
  }
  while (!in.empty() && args.size() < 64) args.emplace_back(in.string());

  loader_run run = run_loader(args, env);

  expected_settings settings = settings_of(env);
  std::string tail;
  for (const std::string &a : args) tail += " " + a;
  std::string dos_environment;
  bool has_comspec = false;
  for (const std::string &e : env) {
    if (e.starts_with("MORVANE_")) continue;
    has_comspec = has_comspec || e.starts_with("COMSPEC=");
    dos_environment += e + '\0';
  }
  if (!has_comspec) dos_environment += std::string("COMSPEC=C:\\COMMAND.COM") + '\0';
  std::size_t block = dos_environment.size() + 1;
  if (settings.version >= 0x0300) block += 2 + std::string("C:\\LOADFUZZ.EXE").size() + 1;

  std::string refusal;
  if (!settings.refused.empty()) {
    refusal = settings.refused;
  } else if (tail.size() > 126) {
    refusal = "126";
  } else if (block > 0x8000) {
    refusal = "32 KB";
  }
  if (!refusal.empty() || run.status == 125) {
    // A setting of this loader's that the model does not know may be refused too.
    bool unknown_setting = false;
    for (const std::string &e : env) {
      std::string name = e.substr(0, e.find('='));
      unknown_setting =
          unknown_setting || (e.starts_with("MORVANE_") && run.err.find(name) != std::string::npos);
    }
    check(run.status == 125, "a refusal gives 125", std::to_string(run.status));
    check(refusal.empty() ? unknown_setting : run.err.find(refusal) != std::string::npos,
          "the refusal names its cause", printable(run.err));
    // One message, which may show a refused value with its own line ends.
    check(run.err.starts_with("loadfuzz: ") && run.err.ends_with('\n'), "one message of refusal",
          printable(run.err));
    check(run.out.empty(), "nothing written by a refused program");
    return 0;
  }
  check(run.status == 0, "the program ran", std::to_string(run.status) + " " + printable(run.err));
  if (settings.trace) {
    for (const std::string &line : lines_of(run.err, "\n")) {
      check(line.starts_with("21h "), "only trace lines", printable(line));
    }
  } else {
    check(run.err.empty(), "nothing on standard error", printable(run.err));
  }
  std::vector<std::string> expected{std::to_string(split_tail(tail).size() + 1),
                                    settings.version > 0x0300 ? hex("C:\\LOADFUZZ.EXE") : ""};
  for (const std::string &word : split_tail(tail)) expected.push_back(hex(word));
  for (std::string_view rest = dos_environment; !rest.empty();) {
    std::size_t nul = rest.find('\0');
    expected.push_back(hex(rest.substr(0, nul)));
    rest.remove_prefix(nul + 1);
  }
  check(lines_of(run.out, "\r\n") == expected, "the program saw the tail and environment",
        printable(run.out));
  return 0;
}

}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return morvane::fuzz::run_one(data, size);
}
