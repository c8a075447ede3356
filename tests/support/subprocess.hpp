// Runs a program as a real child process and collects both of its streams and
// how it ended. Core dumps are always off in the child.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

namespace strcalc::testing {

enum class StreamMode { kPipe, kDevFull, kClosed };

struct ProcessOptions {
  StreamMode stdoutMode = StreamMode::kPipe;
  StreamMode stderrMode = StreamMode::kPipe;
  std::optional<rlim_t> addressSpaceLimit;  // bytes
  std::optional<rlim_t> stackLimit;         // bytes
  // Sent once standard output has shown "ready\n".
  int signalWhenReady = 0;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when killed by a signal
  int termSignal = 0;   // the signal that killed it, or 0
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace strcalc::testing
