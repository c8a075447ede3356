// The process runner on Windows: CreateProcess with pipes for both streams.
//
// Ctrl-C is delivered the way the system itself delivers it: a new thread in
// the child at kernelbase's CtrlRoutine with CTRL_C_EVENT, which runs the
// child's console control handlers. GenerateConsoleCtrlEvent cannot do it
// here: the tests run with no console, and it fails without one (measured
// under Wine: ERROR_INVALID_ACCESS). System DLLs sit at the same address in
// every process, so the routine's address in the test is valid in the child.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

// Quotes one argument so that the child's C runtime reads it back unchanged.
void appendQuoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// Wine names a program of the build by its Unix path; Wine's kernel32 turns
// that into the path the child is started from.
std::string programPath(const std::string& path) {
  using DosName = WCHAR* (*)(const char*);
  const auto dosName = reinterpret_cast<DosName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (path.empty() || path[0] != '/' || dosName == nullptr) {
    return path;
  }
  WCHAR* const wide = dosName(path.c_str());
  if (wide == nullptr) {
    return path;
  }
  std::string narrow(static_cast<std::size_t>(
                         ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr)),
                     '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow.data(), static_cast<int>(narrow.size()),
                        nullptr, nullptr);
  ::HeapFree(::GetProcessHeap(), 0, wide);
  narrow.pop_back();  // the terminating NUL
  return narrow;
}

// The arguments are UTF-8; the child gets them in UTF-16 through the wide
// calls, so that a name outside the ANSI code page arrives whole.
std::wstring wide(const std::string& utf8) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), size);
  text.pop_back();  // the terminating NUL
  return text;
}

// Under Wine a process that ends while a second thread of it is alive (as
// after Ctrl-C or a stack overflow) sometimes gets Wine's own "wine client
// error:..." line appended to its standard error. Those lines, and nothing
// else, are dropped.
void dropWineClientErrors(std::string& err) {
  constexpr std::string_view kPrefix = "wine client error:";
  std::size_t begin = 0;
  while (begin < err.size()) {
    std::size_t end = err.find('\n', begin);
    end = end == std::string::npos ? err.size() : end + 1;
    if (std::string_view(err).substr(begin, end - begin).starts_with(kPrefix)) {
      err.erase(begin, end - begin);
    } else {
      begin = end;
    }
  }
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A pipe whose read end stays in this process.
void openPipe(HANDLE& readEnd, HANDLE& writeEnd) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  if (::CreatePipe(&readEnd, &writeEnd, &attributes, 0) == FALSE) {
    throw std::runtime_error("CreatePipe failed");
  }
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
}

// The handle the child gets for a stream in `mode`; `pipeWriteEnd` for kPipe.
HANDLE placeStream(StreamMode mode, HANDLE pipeWriteEnd, HANDLE& toClose) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  switch (mode) {
    case StreamMode::kPipe:
      return pipeWriteEnd;
    case StreamMode::kDevFull:
      // Wine maps Z: to the Unix root, so this is /dev/full.
      toClose = ::CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &attributes, OPEN_EXISTING, 0, nullptr);
      if (toClose == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open /dev/full");
      }
      return toClose;
    case StreamMode::kClosed:
      return nullptr;
    case StreamMode::kBrokenPipe: {
      HANDLE readEnd = nullptr;
      openPipe(readEnd, toClose);
      ::CloseHandle(readEnd);
      return toClose;
    }
  }
  return nullptr;
}

void readAll(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
    sink.append(buffer, got);
  }
}

// Writes the text to the child's standard input, once or until the child
// stops reading, then closes it.
void feedInput(HANDLE pipe, const std::string& text, bool repeats, int delayMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  do {
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD put = 0;
      if (::WriteFile(pipe, text.data() + done, static_cast<DWORD>(text.size() - done), &put,
                      nullptr) == FALSE ||
          put == 0) {
        ::CloseHandle(pipe);
        return;
      }
      done += put;
    }
  } while (repeats && !text.empty());
  ::CloseHandle(pipe);
}

void sendCtrlC(HANDLE process) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) {
    throw std::runtime_error("kernelbase has no CtrlRoutine");
  }
  // The routine takes the event as its parameter.
  void* const event = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
      std::uintptr_t{CTRL_C_EVENT});
  HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, routine, event, 0, nullptr);
  if (thread != nullptr) {
    ::CloseHandle(thread);
  }
}

}  // namespace

const char* unsupportedReason(const ProcessOptions& options) {
  if (options.addressSpaceLimit) {
    return "Windows has no address-space limit to give a child process";
  }
  if (options.signalWhenReady != 0 && options.signalWhenReady != SIGINT) {
    return "Windows cannot send a fault signal to another process; only Ctrl-C is delivered";
  }
  if (options.sigintIgnored) {
    return "Windows starts no program with SIGINT ignored; Ctrl-C is a console event there";
  }
  if (options.stderrFull) {
    return "a Windows pipe cannot be filled without blocking before the child starts";
  }
  if (options.stdinNonBlocking) {
    return "Windows gives a child no pipe that does not block";
  }
  return nullptr;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (const char* reason = unsupportedReason(options)) {
    throw std::runtime_error(reason);
  }
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) {
      line += ' ';
    }
    appendQuoted(line, i == 0 ? programPath(argv[0]) : argv[i]);
  }

  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  HANDLE errRead = nullptr;
  HANDLE errWrite = nullptr;
  openPipe(outRead, outWrite);
  openPipe(errRead, errWrite);
  SECURITY_ATTRIBUTES attributes = inheritable();
  HANDLE inRead = nullptr;
  HANDLE inWrite = nullptr;
  HANDLE nul = nullptr;
  if (options.stdinText) {
    // Here the write end stays in this process and the read end is the child's.
    if (::CreatePipe(&inRead, &inWrite, &attributes, 0) == FALSE) {
      throw std::runtime_error("CreatePipe failed");
    }
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    nul = inRead;
  } else {
    const std::string input = options.stdinPath ? programPath(*options.stdinPath) : "NUL";
    nul = ::CreateFileW(wide(input).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &attributes, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE extraOut = nullptr;
  HANDLE extraErr = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = placeStream(options.stdoutMode, outWrite, extraOut);
  startup.hStdError = placeStream(options.stderrMode, errWrite, extraErr);
  PROCESS_INFORMATION process{};
  // Under Wine on a loaded machine a process now and then fails to start at
  // all; the program under test has not run, so it is started again.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5 && started == FALSE; ++attempt) {
    if (attempt > 0) {
      ::Sleep(200);
    }
    std::wstring wideLine = wide(line);  // which CreateProcessW may change
    started = ::CreateProcessW(nullptr, wideLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &process);
    startError = started == FALSE ? ::GetLastError() : 0;
  }
  for (HANDLE handle : {outWrite, errWrite, nul, extraOut, extraErr}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
    }
  }
  std::thread feeder;
  if (inWrite != nullptr) {
    if (started == FALSE) {
      ::CloseHandle(inWrite);
    } else {
      feeder = std::thread(feedInput, inWrite, *options.stdinText, options.stdinRepeats,
                           options.stdinDelayMs);
    }
  }
  if (started == FALSE) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    throw std::runtime_error("CreateProcess failed (error " + std::to_string(startError) +
                             "): " + line);
  }

  ProcessResult result;
  // The time limit: a child still running then is ended, which closes its
  // streams and so ends the reading below.
  std::thread watchdog;
  if (options.timeLimitMs > 0) {
    watchdog = std::thread([&result, &options, handle = process.hProcess] {
      if (::WaitForSingleObject(handle, static_cast<DWORD>(options.timeLimitMs)) == WAIT_TIMEOUT) {
        result.timedOut = true;
        ::TerminateProcess(handle, 9);
      }
    });
  }
  std::atomic<bool> errHeld{!options.stderrHeldUntil.empty()};
  std::thread errReader([&] {
    const auto started = std::chrono::steady_clock::now();
    while (errHeld && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
      ::Sleep(10);
    }
    readAll(errRead, result.err);
  });
  bool signalled = false;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
    result.out.append(buffer, got);
    if (options.signalWhenReady != 0 && !signalled &&
        result.out.find(options.readyText) != std::string::npos) {
      ::Sleep(static_cast<DWORD>(options.signalDelayMs));
      sendCtrlC(process.hProcess);
      signalled = true;
    }
    if (errHeld && result.out.find(options.stderrHeldUntil) != std::string::npos) {
      ::Sleep(static_cast<DWORD>(options.stderrHoldDelayMs));
      errHeld = false;
    }
  }
  errHeld = false;
  errReader.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  if (watchdog.joinable()) {
    watchdog.join();
  }
  if (feeder.joinable()) {
    feeder.join();
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  result.exitStatus = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  dropWineClientErrors(result.err);
  return result;
}

}  // namespace strcalc::testing
