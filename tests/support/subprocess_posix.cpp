#include "support/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/launcher.hpp"

namespace strcalc::testing {
namespace {

void setLimit(int resource, std::uint64_t value) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  ::setrlimit(resource, &limit);
}

// In the child, between fork and exec: point `fd` where the mode says.
void placeStream(int fd, StreamMode mode, int pipeWriteEnd) {
  switch (mode) {
    case StreamMode::kPipe:
      ::dup2(pipeWriteEnd, fd);
      break;
    case StreamMode::kDevFull: {
      const int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, fd);
      break;
    }
    case StreamMode::kClosed:
      ::close(fd);
      break;
    case StreamMode::kBrokenPipe: {
      int ends[2];
      if (::pipe(ends) == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], fd);
      }
      break;
    }
  }
}

// A pipe whose ends the child does not inherit past exec, except where it
// places them on purpose.
bool openPipe(int ends[2]) {
  if (::pipe(ends) != 0) {
    return false;
  }
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// Fills the pipe through its write end until it holds no more, and returns
// how many bytes went in. The end blocks again afterwards.
std::size_t fillPipe(int writeEnd) {
  const int flags = ::fcntl(writeEnd, F_GETFL);
  ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
  static const char kFiller[4096] = {};
  std::size_t filled = 0;
  for (;;) {
    const ssize_t put = ::write(writeEnd, kFiller, sizeof kFiller);
    if (put <= 0) {
      break;
    }
    filled += static_cast<std::size_t>(put);
  }
  // A pipe takes a whole page or nothing once nearly full: the last bytes.
  while (::write(writeEnd, kFiller, 1) == 1) {
    ++filled;
  }
  ::fcntl(writeEnd, F_SETFL, flags);
  return filled;
}

// Whether the pipe whose read end this is holds all it can: a writer of more
// than that is blocked in its write. Where the fill cannot be seen, it is
// taken as full.
bool pipeIsFull(int readEnd) {
#if defined(F_GETPIPE_SZ) && defined(FIONREAD)
  const int capacity = ::fcntl(readEnd, F_GETPIPE_SZ);
  int queued = 0;
  if (capacity > 0 && ::ioctl(readEnd, FIONREAD, &queued) == 0) {
    return queued >= capacity;
  }
#else
  (void)readEnd;
#endif
  return true;
}

// Whether the child's first thread is blocked writing to a pipe, as the
// system shows it: where it waits in the kernel ("pipe_write", or the like),
// or the call it is in (the call's number, then its arguments, the first the
// descriptor; "running" when in none). An emulator makes the call for the
// program it runs, by the host's number, which this program (built for the
// guest) may not know, so the place it waits is looked at first. Where
// neither can be seen, it is taken as so.
bool writesStandardError(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream place(proc + "/wchan");
  std::string where;
  const bool placeShown = static_cast<bool>(place >> where) && where != "0";
  if (placeShown && where.find("pipe_write") != std::string::npos) {
    return true;
  }
#ifdef SYS_write
  std::ifstream shown(proc + "/syscall");
  std::string number;
  std::string descriptor;
  if (shown >> number) {
    return number == std::to_string(SYS_write) && shown >> descriptor && descriptor == "0x2";
  }
#endif
  return !placeShown;
}

// Writes the text to the child's standard input, once or until the child
// stops reading, then closes it. A reader that has gone ends the writing.
void feedInput(int fd, const std::string& text, bool repeats, int delayMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  do {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        ::close(fd);
        return;
      }
      done += static_cast<std::size_t>(put);
    }
  } while (repeats && !text.empty());
  ::close(fd);
}

// A write to a pipe whose reader has gone fails with EPIPE in this process
// rather than killing it; the child gets the default action back.
void ignoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

const char* unsupportedReason(const ProcessOptions& options) {
  if (options.addressSpaceLimit && !launcher().empty()) {
    return "the address-space limit would bind the emulator itself, not the program";
  }
  return nullptr;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int outPipe[2];
  int errPipe[2];
  int inPipe[2] = {-1, -1};
  if (!openPipe(outPipe) || !openPipe(errPipe) || (options.stdinText && !openPipe(inPipe))) {
    throw std::runtime_error("pipe failed");
  }
  if (options.stdinText) {
    ignoreBrokenPipes();
  }
  const std::size_t prefilled = options.stderrFull ? fillPipe(errPipe[1]) : 0;
  // A program built for another processor starts through the emulator.
  std::vector<std::string> command = launcher();
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  args.reserve(command.size() + 1);
  for (std::string& arg : command) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    setLimit(RLIMIT_CORE, 0);
    if (options.addressSpaceLimit) {
      setLimit(RLIMIT_AS, *options.addressSpaceLimit);
    }
    if (options.stackLimit) {
      setLimit(RLIMIT_STACK, *options.stackLimit);
    }
    if (options.sigintIgnored) {
      (void)std::signal(SIGINT, SIG_IGN);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, nullptr);
    if (options.stdinText) {
      ::dup2(inPipe[0], 0);
      if (options.stdinNonBlocking) {
        ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
      }
    } else {
      const int input =
          ::open(options.stdinPath ? options.stdinPath->c_str() : "/dev/null", O_RDONLY);
      ::dup2(input, 0);
    }
    placeStream(1, options.stdoutMode, outPipe[1]);
    placeStream(2, options.stderrMode, errPipe[1]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  std::thread feeder;
  if (options.stdinText) {
    ::close(inPipe[0]);
    feeder = std::thread(feedInput, inPipe[1], *options.stdinText, options.stdinRepeats,
                         options.stdinDelayMs);
  }

  ProcessResult result;
  bool signalled = false;
  bool errHeld = !options.stderrHeldUntil.empty();
  const auto started = std::chrono::steady_clock::now();
  int fds[2] = {outPipe[0], errPipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const bool awaitingFill = options.signalWhenReady != 0 && options.signalWhenStderrBlocked &&
                              !signalled && fds[1] >= 0 &&
                              result.out.find(options.readyText) != std::string::npos;
    int waitMs = awaitingFill ? 1 : errHeld ? 100 : -1;
    if (options.timeLimitMs > 0 && !result.timedOut) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
      if (spent >= options.timeLimitMs) {
        ::kill(pid, SIGKILL);
        result.timedOut = true;
      } else {
        const int left = static_cast<int>(options.timeLimitMs - spent);
        waitMs = waitMs < 0 ? left : std::min(waitMs, left);
      }
    }
    if (errHeld &&
        (fds[0] < 0 || std::chrono::steady_clock::now() - started > std::chrono::seconds(10))) {
      errHeld = false;
    }
    pollfd polled[2] = {{fds[0], POLLIN, 0}, {errHeld ? -1 : fds[1], POLLIN, 0}};
    if (::poll(polled, 2, result.timedOut ? -1 : waitMs) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t got = ::read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i]);
        fds[i] = -1;
        --open;
      }
    }
    if (options.signalWhenReady != 0 && !signalled &&
        result.out.find(options.readyText) != std::string::npos &&
        (!options.signalWhenStderrBlocked || fds[0] < 0 || fds[1] < 0 ||
         (prefilled > 0 ? writesStandardError(pid) : pipeIsFull(fds[1])))) {
      if (options.signalDelayMs > 0 && !options.signalWhenStderrBlocked) {
        ::usleep(static_cast<useconds_t>(options.signalDelayMs) * 1000);
      }
      ::kill(pid, options.signalWhenReady);
      signalled = true;
    }
    if (errHeld && result.out.find(options.stderrHeldUntil) != std::string::npos &&
        (!options.signalWhenStderrBlocked || options.signalWhenReady == 0 || signalled)) {
      ::usleep(static_cast<useconds_t>(options.stderrHoldDelayMs) * 1000);
      errHeld = false;
    }
  }
  result.err.erase(0, prefilled);
  int status = 0;
  if (feeder.joinable()) {
    feeder.join();
  }
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  return result;
}

}  // namespace strcalc::testing
