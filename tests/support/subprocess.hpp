// Runs a program as a real child process and collects both of its streams and
// how it ended. Core dumps are always off in the child.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

namespace strcalc::testing {

enum class StreamMode {
  kPipe,        // collected into ProcessResult
  kDevFull,     // every write fails with ENOSPC
  kClosed,      // every write fails with EBADF
  kBrokenPipe,  // a pipe whose reader is gone: writes raise SIGPIPE
};

struct ProcessOptions {
  StreamMode stdoutMode = StreamMode::kPipe;
  StreamMode stderrMode = StreamMode::kPipe;
  std::optional<rlim_t> addressSpaceLimit;  // bytes
  std::optional<rlim_t> stackLimit;         // bytes
  // Sent once standard output has shown "ready\n", after the delay.
  int signalWhenReady = 0;
  int signalDelayMs = 0;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when killed by a signal
  int termSignal = 0;   // the signal that killed it, or 0
};

// True when programs of this build start through an emulator (a cross build).
bool runsUnderEmulator();

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace strcalc::testing
