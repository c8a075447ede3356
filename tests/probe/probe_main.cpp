// A test-only program linked with the library. Each mode sets up one situation
// that ends the process (an error report, a fatal signal, a runaway depth,
// exhausted memory, a broken stream) so the tests can read its streams and
// exit status. Texts on the command line may hold escapes: \n, \r, \\ and \xHH.
//
//   add TEXT...          print "result:" and Add(TEXT) for each text, as the driver does
//   padding              raise from frames whose file-and-line parts are 23, 24 and 30 bytes
//   nest N [wait]        push N frames (line = nesting level); then wait for a signal
//   wait                 one frame, "ready", then wait for a signal
//   wait-bare            no frame, "ready", then wait for a signal
//   add-loop TEXT        "ready", then evaluate Add(TEXT,TEXT,...) until a signal arrives
//   null-write | divide-by-zero | illegal-instruction | abort
//   deep-recursion       recurse with large stack frames until the machine stack ends
//   depth-at-stack-end M on a thread of its own, 2000 "nest" frames, then the stack used
//                        up to M bytes, then the frame that reaches the depth limit
//   exhaust-memory       allocate until `new` fails
//   impossible-allocation  one allocation that no machine grants
//   report               raise a ValueError from the probe's frame
//   flaky-stderr MODE... the first write to standard error fails, then MODE runs
//   dead-stderr MODE...  the first two writes to standard error fail, then MODE runs
//   long-names N         N frames with long names, then a null write: a long traceback
//   corrupt-chain        a frame with an unreadable name, then SIGINT: the handler faults
//   corrupt-chain-fault  the same, then a null write
//   try-add TEXT         tryAdd(TEXT): "result:" and the sum, or formatReport of its
//                        error (escaped, as the report), on standard output; then Add(TEXT) from
//                        the same line
//   try-add-deep TEXT    tryAdd(TEXT) below 1995 "nest" frames: Add reaches the depth limit
//   embedded PARTS MODE... initRuntime with only PARTS (a comma list of signals,
//                        memory and binary, or none) after the probe installed its
//                        own SIGINT handler and new-handler, then MODE runs; also
//                        raise-sigint (raise SIGINT in the probe's frame)
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include <strcalc/runtime.hpp>
#include <strcalc/try_add.hpp>
#include "faults.hpp"
#include "flaky_stderr.hpp"
#include "own_stack.hpp"
#include "runtime/decimal_text.hpp"
#include "runtime/std_streams.hpp"
#include "thread_modes.hpp"

namespace {

using strcalc::FrameGuard;

// The exit status of a mode whose fault the processor does not raise.
constexpr int kNoTrap = 3;

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    if (code == 'n') {
      out += '\n';
    } else if (code == 'r') {
      out += '\r';
    } else if (code == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += code;
    }
  }
  return out;
}

// Tells the test that the chain is in place. Written without a frame of its
// own, so a signal that follows at once sees exactly the chain under test.
void ready() {
  constexpr std::string_view kReady = "ready\n";
  strcalc::writeAll(strcalc::kStdoutFd, kReady.data(), kReady.size());
}

// A signal's handler never returns, so sleeping is waiting.
[[noreturn]] void waitForSignal() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

void nest(int remaining, int level, bool wait) {
  FrameGuard frame{"nest", __FILE_NAME__};
  frame.setLine(level);
  if (remaining > 1) {
    nest(remaining - 1, level + 1, wait);
  } else if (wait) {
    ready();
    waitForSignal();
  }
}

// tryAdd below `remaining` frames of the probe's own.
int tryAddBelow(int remaining, int level, const std::string& text) {
  FrameGuard frame{"nest", __FILE_NAME__};
  frame.setLine(level);
  if (remaining > 1) {
    return tryAddBelow(remaining - 1, level + 1, text);
  }
  return strcalc::tryAdd(text).ok() ? 0 : 4;
}

// What a program that embeds the library may have of its own before it calls
// initRuntime: a SIGINT handler and a new-handler, each of which says so on
// standard output and ends the process with a status of its own.
extern "C" void ownSigintHandler(int /*signal*/) {
  constexpr std::string_view kText = "own SIGINT handler\n";
  strcalc::writeAll(strcalc::kStdoutFd, kText.data(), kText.size());
  std::_Exit(5);
}

void ownNewHandler() {
  constexpr std::string_view kText = "own new-handler\n";
  strcalc::writeAll(strcalc::kStdoutFd, kText.data(), kText.size());
  std::_Exit(6);
}

// The depth stop's room on a stack that is nearly used up.
std::size_t depthStopMargin = 0;

// Pushes the frame that reaches the depth limit, below whatever the caller
// took of the stack.
__attribute__((noinline)) void pushLastFrame() { FrameGuard frame{"nest", __FILE_NAME__}; }

void nestToStackEnd(int remaining, int level) {
  FrameGuard frame{"nest", __FILE_NAME__};
  frame.setLine(level);
  if (remaining > 1) {
    nestToStackEnd(remaining - 1, level + 1);
    return;
  }
  const std::size_t room = stackRoomHere();
  if (room > depthStopMargin) {
    auto* const block = static_cast<volatile char*>(__builtin_alloca(room - depthStopMargin));
    block[0] = 0;
  }
  pushLastFrame();
}

}  // namespace

// Each level takes a large block of the machine stack, whatever size the
// compiler gives the frame itself: even an 8 MiB stack (the usual default,
// and what qemu-user gives its guest whatever the limit) ends within a few
// hundred levels, far below the call-depth limit.
constexpr std::size_t kStackPerLevel = std::size_t{64} * 1024;
constexpr std::size_t kStackProbe = 1024;  // below any page size

int deepRecursion(int level) {
  strcalc::FrameGuard frame{"deepRecursion", __FILE_NAME__};
  frame.setLine(level);
  auto* const block = static_cast<volatile char*>(__builtin_alloca(kStackPerLevel));
  // Every page from the top down, as the stack grows: a first touch at the
  // bottom could land past the guard page, in whatever is mapped below it
  // (the thread's alternate signal stack, say), and no fault would come there.
  for (std::size_t offset = kStackPerLevel; offset > 0; offset -= kStackProbe) {
    block[offset - 1] = static_cast<char>(level);
  }
  block[0] = static_cast<char>(level);
  if (level == std::numeric_limits<int>::max()) {  // never: the stack ends first
    return 0;
  }
  return deepRecursion(level + 1) + block[0];
}

// Real faults, on purpose. The sanitizers would report them before the
// hardware does, so they are not instrumented.
__attribute__((no_sanitize("address", "undefined"), noinline)) void writeThroughNull() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

namespace {

// Returns when the processor gives a quotient instead of trapping.
__attribute__((no_sanitize("address", "undefined"), noinline)) void divideByZero() {
  volatile int numerator = 7;
  volatile int zero = 0;
  volatile int quotient = numerator / zero;
  (void)quotient;
}

// An instruction that every processor here refuses as illegal. A trap
// instruction will not do: aarch64's raises SIGTRAP, and so do POWER's and
// the breakpoint encodings of 32-bit ARM.
[[noreturn]] void illegalInstruction() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("ud2");
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("udf #0");  // permanently undefined, in ARM and Thumb code alike
#elif defined(__s390x__)
  asm volatile(".hword 0x0000");  // opcode 0 is not assigned
#elif defined(__riscv)
  asm volatile("unimp");
#elif defined(__powerpc64__)
  asm volatile(".long 0");  // the all-zero word is no instruction
#else
#error "no illegal instruction known for this processor"
#endif
  __builtin_unreachable();
}

// A procedure name long enough that a traceback of a few dozen frames
// outgrows any fixed buffer a stop may format it in.
constexpr char kLongName[] =
    "aProcedureWithAVeryLongName_aProcedureWithAVeryLongName_aProcedureWithAVeryLongName_"
    "aProcedureWithAVeryLongName_aProcedureWithAVeryLongName_aProcedureWithAVeryLongName";

void longNames(int remaining, int level) {
  FrameGuard frame{kLongName, __FILE_NAME__};
  frame.setLine(level);
  if (remaining > 1) {
    longNames(remaining - 1, level + 1);
  } else {
    writeThroughNull();
  }
}

void padding() {
  FrameGuard f23{"width23", "file_of_twenty__.cpp"};  // 20 bytes; "(7)" makes 23
  f23.setLine(7);
  FrameGuard f24{"width24", "file_of_twenty__.cpp"};  // "(12)" makes 24
  f24.setLine(12);
  FrameGuard f28{"width28", "a_rather_long_file_name_.cpp"};  // 28 bytes, no line
  FrameGuard f31{"width31", "a_rather_long_file_name_.cpp"};  // "(5)" makes 31
  f31.setLine(5);
  strcalc::sysFatal("ValueError", "padding");
}

// Modes that run inside the probe's own frame.
int runInFrame(std::string_view mode, const std::vector<std::string_view>& args) {
  FrameGuard frame{"probe", __FILE_NAME__};
  frame.setLine(1);
  if (mode == "add") {
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string text = unescape(args[i]);
      frame.setLine(static_cast<std::int64_t>(i));
      const std::int64_t value = strcalc::Add(text);
      strcalc::echoBinSafe({"result:", strcalc::intToStr(value)});
      strcalc::checkOut();
    }
  } else if (mode == "padding") {
    padding();
  } else if (mode == "wait") {
    ready();
    waitForSignal();
  } else if (mode == "add-loop" && args.size() == 2) {
    // Long enough that a signal sent on "ready" finds Add under way.
    const std::string piece = unescape(args[1]);
    std::string text = piece;
    for (int i = 0; i < 20000; ++i) {
      text += ",";
      text += piece;
    }
    ready();
    for (;;) {
      static_cast<void>(strcalc::Add(text));
    }
  } else if (mode == "null-write") {
    writeThroughNull();
  } else if (mode == "divide-by-zero") {
    // Some processors give a quotient instead of trapping, each its own:
    // aarch64 0, riscv64 all ones, POWER an undefined one.
    divideByZero();
    return kNoTrap;
  } else if (mode == "illegal-instruction") {
    illegalInstruction();
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "deep-recursion") {
    return deepRecursion(1);
  } else if (mode == "exhaust-memory") {
    std::vector<std::string> hoard;
    for (;;) {
      hoard.emplace_back(std::size_t{1} << 24, 'x');
    }
  } else if (mode == "impossible-allocation") {
    // The whole address space, more than any machine has or maps, with a
    // 32-bit size_t too: `new` fails on every platform, with no limit to set
    // up and nothing to touch.
    // Kept where the compiler must make it, so the allocation cannot be elided.
    static char* volatile block = nullptr;
    volatile std::size_t size = std::numeric_limits<std::size_t>::max();
    block = new char[size];
    delete[] block;
  } else if (mode == "corrupt-chain") {
    FrameGuard broken{reinterpret_cast<const char*>(8), __FILE_NAME__};
    (void)std::raise(SIGINT);
  } else if (mode == "corrupt-chain-fault") {
    FrameGuard broken{reinterpret_cast<const char*>(8), __FILE_NAME__};
    writeThroughNull();
  } else if (mode == "try-add" && args.size() == 2) {
    // Both calls from the same line, so the two traces are alike.
    const std::string text = unescape(args[1]);
    const strcalc::AddResult result = strcalc::tryAdd(text);
    if (result.ok()) {
      strcalc::echoBinSafe({"result:", strcalc::intToStr(result.value())});
    } else {
      const std::string report =
          strcalc::formatReport(result.error(), strcalc::ReportBytes::kEscaped);
      strcalc::writeAll(strcalc::kStdoutFd, report.data(), report.size());
    }
    strcalc::echoBinSafe({"result:", strcalc::intToStr(strcalc::Add(text))});
  } else if (mode == "try-add-deep" && args.size() == 2) {
    return tryAddBelow(1995, 1, unescape(args[1]));
  } else if (mode == "raise-sigint") {
    (void)std::raise(SIGINT);
  } else if (mode == "report") {
    frame.setLine(2);
    strcalc::sysFatal("ValueError", unescape(args.size() > 1 ? args[1] : "report"));
  } else {
    return 2;
  }
  return 0;
}

// Modes whose chain must not hold the probe's frame, then the rest.
int runMode(const std::vector<std::string_view>& args) {
  if (args[0] == "wait-bare") {
    ready();
    waitForSignal();
  }
  if (args[0] == "depth-at-stack-end" && args.size() == 2) {
    depthStopMargin = std::strtoul(std::string(args[1]).c_str(), nullptr, 10);
    // Room for 2000 frames, under the sanitizers too.
    runOnOwnStack(std::size_t{4} << 20, [] { nestToStackEnd(2000, 1); });
    return 0;
  }
  if (args[0] == "long-names" && args.size() == 2) {
    longNames(static_cast<int>(std::strtol(std::string(args[1]).c_str(), nullptr, 10)), 1);
    return 0;
  }
  if (args[0] == "nest" && args.size() >= 2) {
    const auto frames = static_cast<int>(std::strtol(std::string(args[1]).c_str(), nullptr, 10));
    nest(frames, 1, args.size() > 2 && args[2] == "wait");
    return 0;
  }
  return runInFrame(args[0], args);
}

}  // namespace

// The options of "embedded PARTS": only the parts named.
strcalc::RuntimeOptions onlyParts(std::string_view parts) {
  const auto has = [parts](std::string_view part) {
    for (std::string_view rest = parts;;) {
      const std::size_t comma = rest.find(',');
      if (rest.substr(0, comma) == part) {
        return true;
      }
      if (comma == std::string_view::npos) {
        return false;
      }
      rest.remove_prefix(comma + 1);
    }
  };
  strcalc::RuntimeOptions options;
  options.fatalSignals = has("signals");
  options.outOfMemoryStop = has("memory");
  options.binaryStreams = has("binary");
  return options;
}

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "embedded") {
    (void)std::signal(SIGINT, ownSigintHandler);
    std::set_new_handler(ownNewHandler);
    strcalc::initRuntime(onlyParts(args[1]));
    args.erase(args.begin(), args.begin() + 2);
  } else {
    strcalc::initRuntime();
  }
  if (!args.empty() && (args[0] == "flaky-stderr" || args[0] == "dead-stderr")) {
    // A dead standard error fails the report and the report that replaces it.
    failNextStderrWrites(args[0] == "flaky-stderr" ? 1 : 2);
    args.erase(args.begin());
  }
  if (args.empty()) {
    return 2;
  }
  const int status = runThreadMode(args[0]);
  return status != kUnknownMode ? status : runMode(args);
}
