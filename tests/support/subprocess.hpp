// Runs a program as a real child process and collects both of its streams and
// how it ended. Core dumps are always off in the child. One implementation
// per platform: fork and exec on POSIX, CreateProcess on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace strcalc::testing {

enum class StreamMode {
  kPipe,        // collected into ProcessResult
  kDevFull,     // every write fails: ENOSPC, or ERROR_DISK_FULL
  kClosed,      // every write fails: EBADF, or no handle at all
  kBrokenPipe,  // a pipe whose reader is gone: writes raise SIGPIPE on POSIX
};

struct ProcessOptions {
  StreamMode stdoutMode = StreamMode::kPipe;
  StreamMode stderrMode = StreamMode::kPipe;
  std::optional<std::uint64_t> addressSpaceLimit;  // bytes; POSIX only
  // Bytes, POSIX only: a Windows program's stack is fixed when it is linked.
  std::optional<std::uint64_t> stackLimit;
  // Sent once standard output has shown `readyText`, after the delay. On
  // Windows only SIGINT, delivered as a Ctrl-C console event.
  int signalWhenReady = 0;
  int signalDelayMs = 0;
  std::string readyText = "ready\n";
  // The signal waits, after `readyText`, until the child is blocked in a
  // write to standard error, however slow the machine: nobody reads it
  // meanwhile (as `stderrHeldUntil` says, which then lets go only after the
  // signal), and either the pipe is full (a write of more than it holds) or,
  // when `stderrFull`, the child's first thread is seen in a write to it. In
  // place of `signalDelayMs`, except where that cannot be seen (Windows).
  bool signalWhenStderrBlocked = false;
  // POSIX only: the child starts with SIGINT ignored, as a shell starts a job
  // in the background.
  bool sigintIgnored = false;
  // When set, standard error is not read until standard output has shown this
  // text (and then the delay has passed, after the signal when both wait for
  // the same text), as when the stream goes to a reader
  // that is busy: a write of more than the pipe holds blocks meanwhile. Read
  // all the same once standard output ends or 10 s have passed.
  std::string stderrHeldUntil;
  int stderrHoldDelayMs = 0;
  // POSIX only: standard error is a pipe that is already full when the child
  // starts, so its first write blocks until the runner reads (as
  // `stderrHeldUntil` says). What filled it is no part of ProcessResult.err.
  bool stderrFull = false;
  // Standard input: by default an empty device. `stdinText` is written to it
  // through a pipe, which is then closed; with `stdinRepeats`, written again
  // and again until the child stops reading (as from `yes`). `stdinPath`
  // opens that file as standard input instead (on POSIX a directory too).
  std::optional<std::string> stdinText;
  bool stdinRepeats = false;
  std::optional<std::string> stdinPath;
  // `stdinText` is first written after this delay. POSIX only: its pipe is
  // left not blocking (O_NONBLOCK), as an event loop may leave a descriptor
  // it shares with its child.
  int stdinDelayMs = 0;
  bool stdinNonBlocking = false;
  // When set, a child still running this many milliseconds after it started
  // is killed, and the result says it timed out: a hang fails the test
  // instead of stalling the suite.
  int timeLimitMs = 0;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;    // -1 when killed by a signal
  int termSignal = 0;     // the signal that killed it, or 0
  bool timedOut = false;  // killed at the time limit
};

// Why this platform's runner cannot do what `options` ask, or nullptr when it
// can. A test that gets a reason skips itself with it.
const char* unsupportedReason(const ProcessOptions& options);

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace strcalc::testing
