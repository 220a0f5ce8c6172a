// End-to-end tests of the norix tool. Every test runs the built binary in a
// fresh temporary directory with pipes on its standard streams and checks
// what a user sees: standard error, the exit status and the files left
// behind. Compressed output is compared with what the library's Encode
// writes for the same input over memory endpoints.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "norix_codec.h"
#include "norix_stream.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBanner[] =
    "norix:\n"
    "   light-weight lossless data compression utility\n"
    "\n";
constexpr char kUsage[] =
    "usage:\n"
    "   norix e[N=0,1,2,3,4] source target\n"
    "   norix d source target\n"
    "    * source: (default: stdin)\n"
    "    * target: (default: stdout)\n"
    "    * N:      (default: 0) compression level, bigger level for better "
    "and slower compression.\n";
constexpr char kIoError[] = "I/O error during encode/decode.";
constexpr uint64_t kBlockSize = 16777216;

// ---------------------------------------------------------------------------
// The library as reference: Encode over memory endpoints.

class StringInputter final : public tavik::norix::Inputter {
 public:
  explicit StringInputter(const std::string& data) : data_(data) {}
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    const uint64_t count = std::min<uint64_t>(size, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, count);
    position_ += count;
    return count;
  }
  bool AtEnd() override { return position_ == data_.size(); }
  bool HasError() override { return false; }

 private:
  const std::string& data_;
  size_t position_ = 0;
};

class StringOutputter final : public tavik::norix::Outputter {
 public:
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override {
    data.append(reinterpret_cast<const char*>(buffer), size);
    return size;
  }
  bool HasError() override { return false; }

  std::string data;
};

std::string LibraryEncode(const std::string& input, int level) {
  StringInputter inputter(input);
  StringOutputter outputter;
  tavik::norix::QuietHandler handler;
  EXPECT_EQ(tavik::norix::Encode(inputter, outputter, handler, level), 0);
  return outputter.data;
}

// ---------------------------------------------------------------------------
// Inputs. std::mt19937's output is fixed by the standard, so these are the
// same bytes on every platform.

// Word salad: repeats for matches and pairs, enough variety for literals.
std::string TextSample(size_t size) {
  static const char* const kWords[] = {
      "the ",   "of ",     "norix ", "compressed ", "stream ", "block ",
      "\n",     "chunk, ", "ring ",  "Huffman ",    "1234 ",   "and ",
      "index ", "rank. ",  "pair ",  "\t",          "zebra ",  "quux "};
  std::mt19937 generator(12345);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) text += kWords[generator() % std::size(kWords)];
  text.resize(size);
  return text;
}

// Incompressible, so the tool writes about as much as it reads.
std::string RandomBytes(size_t size) {
  std::mt19937 generator(777);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

const std::string& Sample() {
  static const std::string sample = TextSample(300000);
  return sample;
}

const std::string& SampleEncoded(int level) {
  static std::map<int, std::string> cache;
  auto it = cache.find(level);
  if (it == cache.end()) {
    it = cache.emplace(level, LibraryEncode(Sample(), level)).first;
  }
  return it->second;
}

// ---------------------------------------------------------------------------
// Running the tool.

struct ToolRun {
  int status;  // as a shell shows it: exit code, or 128 + signal number
  std::string out;
  std::string err;
};

// How a run is connected beyond its arguments and standard input.
struct ToolOptions {
  const char* stdout_path = nullptr;  // a file for standard output, not a pipe
  std::vector<int> closed = {};       // standard descriptors closed at start
  rlim_t address_space = 0;           // nonzero: a cap on virtual memory
  rlim_t file_size = 0;               // nonzero: a cap on any file written
  const char* program = NORIX_TOOL_PATH;
  // Called with the child's process id as soon as it runs.
  std::function<void(pid_t)> on_start = nullptr;
  // NAME=value entries added to the child's environment.
  std::vector<std::string> environment = {};
};

// Runs `options.program` (the tool by default) in `dir` with `args`, writing
// `input` to its standard input through a pipe. Standard output is collected
// from a pipe unless the options say otherwise. The child starts as from a
// terminal: umask 022 and the default action for the signals the tool
// handles or ignores, whatever this process inherited.
ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args,
                const std::string& input, const ToolOptions& options) {
  // The tool may exit without reading its input; that must not kill us.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> words = {options.program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = options.environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    variables.push_back(*entry);  // later entries lose to the added ones
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string dir_name = dir.string();

  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {-1, "", ""};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return {-1, "", ""};
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (chdir(dir_name.c_str()) != 0) _exit(126);
    int out_fd = out[1];
    if (options.stdout_path != nullptr) {
      out_fd = open(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (out_fd < 0 || dup2(in[0], 0) < 0 || dup2(out_fd, 1) < 0 ||
        dup2(err[1], 2) < 0) {
      _exit(126);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (out_fd != out[1]) close(out_fd);
    for (const int fd : options.closed) close(fd);
    if (options.address_space != 0) {
      const rlimit limit = {options.address_space, options.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.file_size != 0) {
      const rlimit limit = {options.file_size, options.file_size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    umask(022);
    // SIGXFSZ too: at its default a write past a file-size cap kills the
    // process, unless the tool ignores it.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(number, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (options.on_start) options.on_start(pid);

  ToolRun run{-1, "", ""};
  int to_child = in[1];
  fcntl(to_child, F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  pollfd fds[3] = {
      {out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put =
          write(fds[2].fd, input.data() + sent, input.size() - sent);
      if (put > 0) sent += static_cast<size_t>(put);
      if ((put < 0 && errno != EAGAIN && errno != EINTR) ||
          sent == input.size()) {
        close(fds[2].fd);  // EOF for the tool, or it stopped reading
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// What the tool wrote to standard error after its banner, as lines without
// their line ends. Fails the test when the banner is missing or the text does
// not end with a line end.
std::vector<std::string> ReportLines(const std::string& err) {
  std::vector<std::string> lines;
  const std::string banner = kBanner;
  EXPECT_EQ(err.substr(0, banner.size()), banner);
  if (err.size() > banner.size()) {
    EXPECT_EQ(err.back(), '\n') << err;
  }
  std::istringstream rest(err.substr(std::min(err.size(), banner.size())));
  for (std::string line; std::getline(rest, line);) lines.push_back(line);
  return lines;
}

// Start of a block line, up to the elapsed time that a test cannot know.
std::string BlockHead(uint64_t uncompressed, uint64_t compressed,
                      const char* arrow) {
  return Format("%6.2f MB %s %6.2f MB %.2f%%, ", uncompressed * 0.000001, arrow,
                compressed * 0.000001, compressed * 100.0 / uncompressed);
}

std::string SummaryHead(const char* word, uint64_t uncompressed,
                        const char* arrow, uint64_t compressed) {
  return Format("%s: %llu %s %llu, time=", word,
                static_cast<unsigned long long>(uncompressed), arrow,
                static_cast<unsigned long long>(compressed));
}

// Block and summary lines end alike: "<T> sec, speed=<S> MB/sec". Checks the
// head, the format of that tail and that S is `megabytes` over T.
void ExpectLine(const std::string& line, const std::string& head,
                double megabytes) {
  ASSERT_EQ(line.substr(0, head.size()), head) << line;
  const std::string tail = line.substr(head.size());
  double seconds = -1;
  double speed = -1;
  ASSERT_EQ(
      std::sscanf(tail.c_str(), "%lf sec, speed=%lf MB/sec", &seconds, &speed),
      2)
      << line;
  EXPECT_EQ(tail, Format("%.3f sec, speed=%.3f MB/sec", seconds, speed))
      << line;
  EXPECT_GE(seconds, 0.0) << line;
  if (seconds == 0.0) {
    // The clock counts whole milliseconds, so 0.000 is exactly zero: the
    // tool prints 0.000 rather than inf or nan.
    EXPECT_EQ(speed, 0.0) << line;
  } else {
    // T is rounded to the millisecond and S to three decimals.
    const double slack = megabytes / std::max(seconds - 0.0005, 0.0001) -
                         megabytes / (seconds + 0.0005) + 0.0006;
    EXPECT_NEAR(speed, megabytes / seconds, slack) << line;
  }
}

// Table rows print as their names in test listings and failure messages.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name =
        (fs::temp_directory_path() / "norix-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr) << std::strerror(errno);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void WriteFile(const std::string& name, const std::string& data) {
    std::ofstream(dir_ / name, std::ios::binary) << data;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream file(dir_ / name, std::ios::binary);
    EXPECT_TRUE(file) << name << " is missing";
    return {std::istreambuf_iterator<char>(file), {}};
  }
  bool Exists(const std::string& name) { return fs::exists(dir_ / name); }

  ToolRun Tool(const std::vector<std::string>& args,
               const std::string& input = "", ToolOptions options = {}) {
    return RunTool(dir_, args, input, options);
  }

  fs::path dir_;
};

// ---------------------------------------------------------------------------
// Command line.

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

class UsageTest : public ToolTest,
                  public ::testing::WithParamInterface<UsageCase> {};

// A wrong count or an unknown mode prints the usage before any file is
// touched: a mistyped `norix -d orig.nx orig` must not empty `orig`.
TEST_P(UsageTest, PrintsUsageAndTouchesNothing) {
  const UsageCase& c = GetParam();
  WriteFile("source", "source bytes");
  WriteFile("target", "old target");
  const ToolRun run = Tool(c.args, "input bytes");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, std::string(kBanner) + kUsage);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile("source"), "source bytes");
  EXPECT_EQ(ReadFile("target"), "old target");
  EXPECT_FALSE(Exists("new"));
  EXPECT_FALSE(Exists("extra"));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, UsageTest,
    ::testing::Values(
        UsageCase{"NoArguments", {}},
        UsageCase{"FourArguments", {"e", "source", "target", "extra"}},
        UsageCase{"UpperCaseMode", {"E"}},
        UsageCase{"LevelOutOfRange", {"e5"}},
        UsageCase{"OptionStyleMode", {"-d"}},
        UsageCase{"UnknownModeWithSource", {"e5", "source"}},
        UsageCase{"UnknownModeKeepsTarget", {"-d", "source", "target"}},
        UsageCase{"UnknownModeCreatesNoTarget", {"E", "source", "new"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SameFileCase {
  const char* name;
  std::vector<std::string> args;
};

class SameFileTest : public ToolTest,
                     public ::testing::WithParamInterface<SameFileCase> {};

// Opening the target truncates it, so a source that is the target is refused
// before anything is opened, however the two names are spelled.
TEST_P(SameFileTest, RefusesAndLeavesFileAlone) {
  const SameFileCase& c = GetParam();
  WriteFile("data", Sample());
  fs::create_hard_link(dir_ / "data", dir_ / "link");
  const ToolRun run = Tool(c.args);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            std::string(kBanner) +
                Format("error: source and target are the same file '%s'.\n",
                       c.args[2].c_str()));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadFile("data") == Sample()) << "data was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Tool, SameFileTest,
    ::testing::Values(SameFileCase{"SameName", {"e", "data", "data"}},
                      SameFileCase{"DotSlashPath", {"d", "data", "./data"}},
                      SameFileCase{"HardLink", {"e4", "link", "data"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenErrorCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class OpenErrorTest : public ToolTest,
                      public ::testing::WithParamInterface<OpenErrorCase> {};

// The message names the file as typed. The target is tried first, but an
// existing one keeps its content and a new one is removed again when the
// source cannot be opened, or opens but cannot be read (a directory, and
// /proc/self/mem, whose first read fails): a typo must not empty a target.
TEST_P(OpenErrorTest, NamesTheFileAndLosesNothing) {
  const OpenErrorCase& c = GetParam();
  if (c.args[1][0] == '/' && !fs::exists(c.args[1])) {
    GTEST_SKIP() << "no " << c.args[1] << " here";
  }
  WriteFile("source", Sample());
  WriteFile("existing", "old target");
  fs::create_directory(dir_ / "dir");
  const ToolRun run = Tool(c.args);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(ReportLines(run.err), std::vector<std::string>{c.message});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile("existing"), "old target");
  EXPECT_FALSE(Exists("out.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, OpenErrorTest,
    ::testing::Values(
        OpenErrorCase{"MissingSource",
                      {"e", "missing.bin"},
                      "error: cannot open file 'missing.bin' for read."},
        OpenErrorCase{"MissingSourceCreatesNoTarget",
                      {"d", "./missing.bin", "out.bin"},
                      "error: cannot open file './missing.bin' for read."},
        OpenErrorCase{"MissingSourceKeepsTarget",
                      {"d", "missing.bin", "existing"},
                      "error: cannot open file 'missing.bin' for read."},
        OpenErrorCase{"DirectorySource",
                      {"e", "dir"},
                      "error: cannot open file 'dir' for read."},
        OpenErrorCase{"DirectorySourceKeepsTarget",
                      {"e0", "dir", "existing"},
                      "error: cannot open file 'dir' for read."},
        OpenErrorCase{"DirectorySourceCreatesNoTarget",
                      {"d", "dir", "out.bin"},
                      "error: cannot open file 'dir' for read."},
        OpenErrorCase{"UnreadableSourceKeepsTarget",
                      {"e4", "/proc/self/mem", "existing"},
                      "error: cannot open file '/proc/self/mem' for read."},
        OpenErrorCase{"TargetInMissingDirectory",
                      {"e", "source", "nodir/out.bin"},
                      "error: cannot open file 'nodir/out.bin' for write."},
        OpenErrorCase{"TargetTriedBeforeSource",
                      {"e", "missing.bin", "nodir/out.bin"},
                      "error: cannot open file 'nodir/out.bin' for write."}),
    [](const auto& info) { return std::string(info.param.name); });

struct PermissionCase {
  const char* name;
  const char* mode;
  bool target_exists;  // as a file of mode 0644
  mode_t source_mode;
  mode_t target_mode;  // after the run, under umask 022
};

class PermissionTest : public ToolTest,
                       public ::testing::WithParamInterface<PermissionCase> {};

// A target gets no permission bit that its source lacks, whether the run
// creates it or overwrites it.
TEST_P(PermissionTest, TargetNoMoreOpenThanSource) {
  const PermissionCase& c = GetParam();
  WriteFile("source", std::string(c.mode) == "d" ? SampleEncoded(0) : Sample());
  ASSERT_EQ(chmod((dir_ / "source").c_str(), c.source_mode), 0);
  if (c.target_exists) {
    WriteFile("target", "old target");
    ASSERT_EQ(chmod((dir_ / "target").c_str(), 0644), 0);
  }
  const ToolRun run = Tool({c.mode, "source", "target"});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat status;
  ASSERT_EQ(stat((dir_ / "target").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, c.target_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, PermissionTest,
    ::testing::Values(
        PermissionCase{"EncodePrivateSource", "e2", false, 0600, 0600},
        PermissionCase{"DecodePrivateSource", "d", false, 0600, 0600},
        PermissionCase{"OverwriteRestricted", "e2", true, 0600, 0600},
        PermissionCase{"GroupOnlySource", "d", true, 0640, 0640},
        PermissionCase{"OpenSourceKeepsUmask", "e", false, 0666, 0644}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClosedStreamCase {
  const char* name;
  const char* mode;
  int closed;  // the standard descriptor closed at start
};

class ClosedStreamTest : public ToolTest,
                         public ::testing::WithParamInterface<ClosedStreamCase> {};

// A closed standard descriptor is taken before any file is opened, so a
// named file never gets its number: the source's reopening of standard
// input would close a target that had taken descriptor 0.
TEST_P(ClosedStreamTest, NamedFilesStillWork) {
  const ClosedStreamCase& c = GetParam();
  const bool decode = std::string(c.mode) == "d";
  WriteFile("source", decode ? SampleEncoded(0) : Sample());
  const ToolRun run = Tool({c.mode, "source", "target"}, "", {.closed = {c.closed}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadFile("target") == (decode ? Sample() : SampleEncoded(0)));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ClosedStreamTest,
    ::testing::Values(ClosedStreamCase{"EncodeStdinClosed", "e0", 0},
                      ClosedStreamCase{"DecodeStdinClosed", "d", 0},
                      ClosedStreamCase{"EncodeStdoutClosed", "e", 1},
                      ClosedStreamCase{"DecodeStderrClosed", "d", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Compression and decompression.

struct ModeCase {
  const char* name;
  int level;
};

enum class Plumbing { kPipes, kFileToStdout, kFileToFile };

void PrintTo(Plumbing plumbing, std::ostream* os) {
  static const char* const kNames[] = {"Pipes", "FileToStdout", "FileToFile"};
  *os << kNames[static_cast<int>(plumbing)];
}

class RoundTripTest
    : public ToolTest,
      public ::testing::WithParamInterface<std::tuple<ModeCase, Plumbing>> {
 protected:
  // Runs `mode` over `input`, connected as `plumbing` says; `out` of the
  // result is what arrived at the target.
  ToolRun Through(Plumbing plumbing, const std::string& mode,
                  const std::string& input) {
    switch (plumbing) {
      case Plumbing::kPipes:
        return Tool({mode}, input);
      case Plumbing::kFileToStdout:
        WriteFile("source", input);
        return Tool({mode, "source"});
      case Plumbing::kFileToFile:
        break;
    }
    WriteFile("source", input);
    ToolRun run = Tool({mode, "source", "target"});
    EXPECT_EQ(run.out, "");
    run.out = ReadFile("target");
    return run;
  }
};

// The tool writes exactly the library's stream (so "e" and "e0" agree),
// restores the input, and reports the run's sizes in both lines.
TEST_P(RoundTripTest, WritesLibraryStreamAndRestores) {
  const auto [mode, plumbing] = GetParam();
  const std::string& packed = SampleEncoded(mode.level);
  const uint64_t size = Sample().size();
  const double megabytes = size * 0.000001;

  const ToolRun encode = Through(plumbing, mode.name, Sample());
  EXPECT_EQ(encode.status, 0) << encode.err;
  EXPECT_TRUE(encode.out == packed) << "the tool wrote " << encode.out.size()
                                    << " bytes, the library " << packed.size();
  std::vector<std::string> lines = ReportLines(encode.err);
  ASSERT_EQ(lines.size(), 2u) << encode.err;
  ExpectLine(lines[0], BlockHead(size, packed.size(), "=>"), megabytes);
  ExpectLine(lines[1], SummaryHead("encode", size, "=>", packed.size()),
             megabytes);

  const ToolRun decode = Through(plumbing, "d", packed);
  EXPECT_EQ(decode.status, 0) << decode.err;
  EXPECT_TRUE(decode.out == Sample())
      << "restored " << decode.out.size() << " bytes of " << size;
  lines = ReportLines(decode.err);
  ASSERT_EQ(lines.size(), 2u) << decode.err;
  ExpectLine(lines[0], BlockHead(size, packed.size(), "<="), megabytes);
  ExpectLine(lines[1], SummaryHead("decode", size, "<=", packed.size()),
             megabytes);
}

std::string RoundTripName(
    const ::testing::TestParamInfo<RoundTripTest::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_" +
         ::testing::PrintToString(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, RoundTripTest,
    ::testing::Combine(::testing::Values(ModeCase{"e", 0}, ModeCase{"e0", 0},
                                         ModeCase{"e1", 1}, ModeCase{"e2", 2},
                                         ModeCase{"e3", 3}, ModeCase{"e4", 4}),
                       ::testing::Values(Plumbing::kPipes,
                                         Plumbing::kFileToStdout,
                                         Plumbing::kFileToFile)),
    RoundTripName);

// One byte more than a block gives two blocks, and the second line shows the
// totals of both, not the size of the second block; decoding reports the
// compressed bytes read so far.
TEST_F(ToolTest, BlockLinesShowRunningTotals) {
  const std::string input = TextSample(kBlockSize + 1);
  const uint64_t first = LibraryEncode(input.substr(0, kBlockSize), 0).size();
  const std::string packed = LibraryEncode(input, 0);
  const double megabytes = input.size() * 0.000001;

  const ToolRun encode = Tool({"e"}, input);
  EXPECT_EQ(encode.status, 0) << encode.err;
  EXPECT_TRUE(encode.out == packed);
  std::vector<std::string> lines = ReportLines(encode.err);
  ASSERT_EQ(lines.size(), 3u) << encode.err;
  ExpectLine(lines[0], BlockHead(kBlockSize, first, "=>"), kBlockSize * 1e-6);
  ExpectLine(lines[1], BlockHead(input.size(), packed.size(), "=>"), megabytes);
  ExpectLine(lines[2], SummaryHead("encode", input.size(), "=>", packed.size()),
             megabytes);

  const ToolRun decode = Tool({"d"}, packed);
  EXPECT_EQ(decode.status, 0) << decode.err;
  EXPECT_TRUE(decode.out == input);
  lines = ReportLines(decode.err);
  ASSERT_EQ(lines.size(), 3u) << decode.err;
  ExpectLine(lines[0], BlockHead(kBlockSize, first, "<="), kBlockSize * 1e-6);
  ExpectLine(lines[1], BlockHead(input.size(), packed.size(), "<="), megabytes);
  ExpectLine(lines[2], SummaryHead("decode", input.size(), "<=", packed.size()),
             megabytes);
}

struct EmptyCase {
  const char* name;
  const char* mode;
  std::string input;
  std::vector<std::string> heads;  // expected lines up to the time
};

class EmptyRunTest : public ToolTest,
                     public ::testing::WithParamInterface<EmptyCase> {};

// Nothing uncompressed: no block line for empty input, and a ratio over zero
// bytes prints as 0.00% rather than inf.
TEST_P(EmptyRunTest, ReportsZeroTotals) {
  const EmptyCase& c = GetParam();
  const ToolRun run = Tool({c.mode}, c.input);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = ReportLines(run.err);
  ASSERT_EQ(lines.size(), c.heads.size()) << run.err;
  for (size_t i = 0; i < lines.size(); ++i) {
    ExpectLine(lines[i], c.heads[i], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, EmptyRunTest,
    ::testing::Values(
        EmptyCase{"EncodeEmptyInput", "e", "", {"encode: 0 => 0, time="}},
        EmptyCase{"DecodeEmptyInput", "d", "", {"decode: 0 <= 0, time="}},
        // a stream holding one block with no chunk, just its closing flag
        EmptyCase{"DecodeEmptyBlock",
                  "d",
                  std::string(1, '\0'),
                  {"  0.00 MB <=   0.00 MB 0.00%, ", "decode: 0 <= 1, time="}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Failures during the run.

struct DamageCase {
  const char* name;
  bool good_block_first;
};

class DamageTest : public ToolTest,
                   public ::testing::WithParamInterface<DamageCase> {};

// A chunk flag of 2 is damage; blocks decoded before it stay in the target.
TEST_P(DamageTest, PrintsDecoderMessage) {
  const std::string good = GetParam().good_block_first ? Sample() : "";
  WriteFile("packed", (good.empty() ? "" : SampleEncoded(0)) + "\x02");
  const ToolRun run = Tool({"d", "packed", "target"});
  EXPECT_EQ(run.status, 255);
  const std::vector<std::string> lines = ReportLines(run.err);
  ASSERT_EQ(lines.size(), good.empty() ? 1u : 2u) << run.err;
  EXPECT_EQ(lines.back(),
            "norix: runtime error: tavik::norix::Decode(): invalid encflag.");
  EXPECT_TRUE(ReadFile("target") == good);
}

INSTANTIATE_TEST_SUITE_P(Tool, DamageTest,
                         ::testing::Values(DamageCase{"FirstByte", false},
                                           DamageCase{"AfterGoodBlock", true}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

struct IoErrorCase {
  const char* name;
  std::vector<std::string> args;
  size_t input_size;  // random bytes in `source`, encoded in `packed`
  bool feed_stdin;    // the same bytes on standard input
  ToolOptions options;
  bool limit_below_stream;  // cap files one byte below the encoded size
};

class IoErrorTest : public ToolTest,
                    public ::testing::WithParamInterface<IoErrorCase> {};

// A failing endpoint ends the run with the error line in place of the
// summary. Large outputs fail while the library is still writing; small ones
// (and the last byte of a large one) still sit in stdio's buffer when the
// library finishes, and must fail all the same.
TEST_P(IoErrorTest, ReplacesSummary) {
  IoErrorCase c = GetParam();
  const bool needs_full =
      (c.options.stdout_path != nullptr &&
       std::string(c.options.stdout_path) == "/dev/full") ||
      std::find(c.args.begin(), c.args.end(), "/dev/full") != c.args.end();
  if (needs_full && !fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  const std::string input = RandomBytes(c.input_size);
  const std::string packed = LibraryEncode(input, 0);
  WriteFile("source", input);
  WriteFile("packed", packed);
  if (c.limit_below_stream) c.options.file_size = packed.size() - 1;
  const ToolRun run = Tool(c.args, c.feed_stdin ? input : "", c.options);
  EXPECT_EQ(run.status, 255);
  const std::vector<std::string> lines = ReportLines(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kIoError);
  for (const std::string& line : lines) {
    EXPECT_NE(line.substr(0, 8), "encode: ") << line;
    EXPECT_NE(line.substr(0, 8), "decode: ") << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, IoErrorTest,
    ::testing::Values(
        IoErrorCase{"EncodeStdoutFull", {"e"}, 200000, true,
                    {.stdout_path = "/dev/full"}, false},
        IoErrorCase{"EncodeTargetFull", {"e1", "source", "/dev/full"}, 200000,
                    false, {}, false},
        IoErrorCase{"DecodeTargetFull", {"d", "packed", "/dev/full"}, 200000,
                    false, {}, false},
        IoErrorCase{"SmallEncodeStdoutFull", {"e2"}, 6, true,
                    {.stdout_path = "/dev/full"}, false},
        IoErrorCase{"SmallDecodeTargetFull", {"d", "packed", "/dev/full"}, 6,
                    false, {}, false},
        IoErrorCase{"SmallEncodeStdoutClosed", {"e2", "source"}, 6, false,
                    {.closed = {1}}, false},
        // the null device takes the closed descriptor, but fails reads
        IoErrorCase{"EncodeStdinClosed", {"e"}, 6, false, {.closed = {0}}, false},
        // a nearly full disk: all but the final flag byte fits; a file-size
        // cap at SIGXFSZ's default action fails the same way
        IoErrorCase{"EncodeTargetLastByteLost", {"e", "source", "target"},
                    200000, false, {}, true},
        IoErrorCase{"EncodeStdoutLastByteLost", {"e", "source"}, 200000, false,
                    {.stdout_path = "target"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
  const char* name;
  int signal;
  std::vector<std::string> args;  // source /dev/zero, which never ends
  const char* stdout_path;
};

// 0 while the file does not exist yet.
uintmax_t WrittenSize(const fs::path& file) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

// Starts a thread that sends `signal` to `pid` once `under_way` says the
// run is well under way (or after a minute).
std::thread StopWhen(pid_t pid, int signal, std::function<bool()> under_way) {
  return std::thread([pid, signal, under_way] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!under_way() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, signal);
  });
}

class SignalTest : public ToolTest,
                   public ::testing::WithParamInterface<SignalCase> {};

// Interrupted, the tool removes a target it created or truncated, which
// would otherwise hold a stream that decodes to a prefix without an error.
// Standard output is the caller's and stays.
TEST_P(SignalTest, RemovesPartialTarget) {
  const SignalCase& c = GetParam();
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  WriteFile("target", "old target");
  const char* const named = c.args.size() == 3 ? c.args[2].c_str() : nullptr;
  const fs::path written = dir_ / (named != nullptr ? named : c.stdout_path);
  std::thread stopper;
  ToolOptions options{.stdout_path = c.stdout_path};
  options.on_start = [&](pid_t pid) {
    // Once the first blocks are out, the run is well under way.
    stopper = StopWhen(pid, c.signal, [&written] { return WrittenSize(written) >= 100000; });
  };
  const ToolRun run = Tool(c.args, "", options);
  stopper.join();
  EXPECT_EQ(run.status, 128 + c.signal) << run.err;
  if (named != nullptr) {
    EXPECT_FALSE(fs::exists(written)) << named << " was left behind";
  } else {
    EXPECT_GE(WrittenSize(written), 100000u);
  }
  if (named == nullptr || std::string(named) != "target") {
    EXPECT_EQ(ReadFile("target"), "old target");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, SignalTest,
    ::testing::Values(
        SignalCase{"InterruptNewTarget", SIGINT, {"e4", "/dev/zero", "new"},
                   nullptr},
        SignalCase{"TerminateOverwrittenTarget", SIGTERM,
                   {"e4", "/dev/zero", "target"}, nullptr},
        SignalCase{"HangUp", SIGHUP, {"e", "/dev/zero", "new"}, nullptr},
        SignalCase{"StandardOutputStays", SIGTERM, {"e4", "/dev/zero"}, "out"}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal at any moment of the start, however soon, leaves no new target
// behind: the signals are held from the target's creation until its
// removal is armed (without that, a run killed within its first
// milliseconds now and then left an empty file). The moments are 20 us apart over the
// first 8 ms, where the tool starts and opens its files; the window the
// holding closes is a few microseconds wide, so this finds it open in most
// runs, not all.
TEST_F(ToolTest, EarlySignalLeavesNoNewTarget) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE("signal after " + std::to_string(i * 20) + " us");
    ToolOptions options;
    options.on_start = [i](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::microseconds(i * 20));
      kill(pid, SIGTERM);
    };
    const ToolRun run = Tool({"e", "/dev/zero", "new"}, "", options);
    ASSERT_EQ(run.status, 128 + SIGTERM) << run.err;
    ASSERT_FALSE(Exists("new"));
  }
}

// The bytes process `pid` has written so far (wchar of /proc/PID/io), or 0.
uint64_t BytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    uint64_t value = 0;
    io >> value;
    if (key == "wchar:") return value;
  }
  return 0;
}

enum class TargetKind { kDeviceNode, kFifo, kSymbolicLink, kHardLink };

struct TargetKindCase {
  const char* name;
  TargetKind kind;
};

class SignalTargetKindTest : public ToolTest,
                             public ::testing::WithParamInterface<TargetKindCase> {};

// Only a file that is the run's alone is removed. A device node or a FIFO
// was never the run's to remove (as root, a removed /dev/null is gone for
// the whole system); behind a symbolic link lies whatever the link
// reaches (/dev/stdout reaches the caller's descriptor), so the link and
// the file it names both stay; a file with another name keeps both names,
// as removing one would not remove the partial stream.
TEST_P(SignalTargetKindTest, KeepsWhatIsNotTheRunsAlone) {
  const TargetKindCase& c = GetParam();
  if (!fs::exists("/dev/zero") || !fs::exists("/proc/self/io")) {
    GTEST_SKIP() << "no /dev/zero or /proc/self/io here";
  }
  const std::string target = (dir_ / "target").string();
  struct stat null_device;
  int fifo_end = -1;
  switch (c.kind) {
    case TargetKind::kDeviceNode:
      if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
      ASSERT_EQ(stat("/dev/null", &null_device), 0);
      ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0666, null_device.st_rdev), 0)
          << std::strerror(errno);
      break;
    case TargetKind::kFifo:
      ASSERT_EQ(mkfifo(target.c_str(), 0644), 0) << std::strerror(errno);
      // Held open at both ends, so the tool's open does not wait for a
      // reader; once the pipe is full, its writes wait.
      fifo_end = open(target.c_str(), O_RDWR);
      ASSERT_GE(fifo_end, 0) << std::strerror(errno);
      break;
    case TargetKind::kSymbolicLink:
      WriteFile("real", "old target");
      fs::create_symlink("real", dir_ / "target");
      break;
    case TargetKind::kHardLink:
      WriteFile("real", "old target");
      fs::create_hard_link(dir_ / "real", dir_ / "target");
      break;
  }
  std::thread stopper;
  ToolOptions options;
  options.on_start = [&](pid_t pid) {
    stopper = StopWhen(pid, SIGTERM, [pid] { return BytesWritten(pid) >= 16384; });
  };
  const ToolRun run = Tool({"e4", "/dev/zero", "target"}, "", options);
  stopper.join();
  if (fifo_end >= 0) close(fifo_end);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;

  struct stat status;
  ASSERT_EQ(lstat(target.c_str(), &status), 0) << "target was removed";
  switch (c.kind) {
    case TargetKind::kDeviceNode:
      EXPECT_TRUE(S_ISCHR(status.st_mode));
      EXPECT_EQ(status.st_rdev, null_device.st_rdev);
      break;
    case TargetKind::kFifo:
      EXPECT_TRUE(S_ISFIFO(status.st_mode));
      break;
    case TargetKind::kSymbolicLink:
      EXPECT_TRUE(S_ISLNK(status.st_mode));
      EXPECT_EQ(fs::read_symlink(dir_ / "target"), "real");
      EXPECT_GT(WrittenSize(dir_ / "real"), 0u) << "real was removed";
      break;
    case TargetKind::kHardLink:
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_nlink, 2u);
      EXPECT_TRUE(fs::exists(dir_ / "real"));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, SignalTargetKindTest,
    ::testing::Values(TargetKindCase{"DeviceNode", TargetKind::kDeviceNode},
                      TargetKindCase{"Fifo", TargetKind::kFifo},
                      TargetKindCase{"SymbolicLink", TargetKind::kSymbolicLink},
                      TargetKindCase{"HardLink", TargetKind::kHardLink}),
    [](const auto& info) { return std::string(info.param.name); });

// tar compresses through the tool in a pipe; it cannot extract through it
// (it would pass -d), so extraction pipes `norix d` into tar.
TEST_F(ToolTest, TarArchiveThroughPipes) {
  fs::create_directories(dir_ / "tree" / "sub");
  WriteFile("tree/a.txt", Sample());
  WriteFile("tree/sub/b.bin", RandomBytes(5000));
  const std::string tool = NORIX_TOOL_PATH;
  const std::string script =
      "command -v tar >/dev/null || exit 77\n"
      "tar -I '" + tool + " e2' -cf x.tar.nx tree 2>/dev/null || exit 1\n"
      "mkdir restored && '" + tool + "' d x.tar.nx 2>/dev/null |"
      " tar -xf - -C restored || exit 2\n";
  const ToolRun run = Tool({"-c", script}, "", {.program = "/bin/sh"});
  if (run.status == 77) GTEST_SKIP() << "no tar here";
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(ReadFile("restored/tree/a.txt") == Sample());
  EXPECT_TRUE(ReadFile("restored/tree/sub/b.bin") == RandomBytes(5000));
}

struct ThreadSettingCase {
  const char* name;
  const char* value;
  bool accepted;
};

class ThreadSettingTest : public ToolTest,
                          public ::testing::WithParamInterface<ThreadSettingCase> {};

// NORIX_THREADS changes how fast, never what: with every accepted value
// `e` writes the library's stream and `d` restores the input, a line per
// block and the exact totals in the summary; anything else is refused
// before a file is opened.
TEST_P(ThreadSettingTest, SameStreamOrRefused) {
  const ThreadSettingCase& c = GetParam();
  const std::string input = TextSample(kBlockSize + 5000);
  WriteFile("source", input);
  WriteFile("target", "old target");
  const ToolOptions environment{.environment = {std::string("NORIX_THREADS=") + c.value}};
  const ToolRun run = Tool({"e1", "source", "target"}, "", environment);
  if (c.accepted) {
    const std::string stream = LibraryEncode(input, 1);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile("target") == stream);
    EXPECT_EQ(ReportLines(run.err).size(), 3u) << run.err;

    const ToolRun decode = Tool({"d", "target", "restored"}, "", environment);
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_TRUE(ReadFile("restored") == input);
    const std::vector<std::string> lines = ReportLines(decode.err);
    ASSERT_EQ(lines.size(), 3u) << decode.err;
    const std::string summary = SummaryHead("decode", input.size(), "<=", stream.size());
    EXPECT_EQ(lines[2].substr(0, summary.size()), summary);
  } else {
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(ReportLines(run.err),
              std::vector<std::string>{Format(
                  "error: NORIX_THREADS must be a number of threads (0 for "
                  "every processor), not '%s'.",
                  c.value)});
    EXPECT_EQ(ReadFile("target"), "old target");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ThreadSettingTest,
    ::testing::Values(ThreadSettingCase{"Empty", "", true},
                      ThreadSettingCase{"One", "1", true},
                      ThreadSettingCase{"Two", "2", true},
                      ThreadSettingCase{"EveryProcessor", "0", true},
                      ThreadSettingCase{"Negative", "-1", false},
                      ThreadSettingCase{"Word", "two", false},
                      ThreadSettingCase{"Space", " 2", false},
                      ThreadSettingCase{"TooLarge", "99999999999", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Less address space than one 16 MiB block: the library cannot get its work
// areas, which the decoder obtains at a first chunk that fills its slots.
// The message has no line end.
TEST_F(ToolTest, AllocationFailureEndsRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer needs far more address space";
#endif
#endif
  const std::string stream = LibraryEncode(RandomBytes(300000), 0);
  for (const char* mode : {"e4", "d"}) {
    SCOPED_TRACE(mode);
    const ToolRun run = Tool({mode}, mode[0] == 'd' ? stream : "input",
                             {.address_space = 12 << 20});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, std::string(kBanner) + "norix: allocation failed.");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
