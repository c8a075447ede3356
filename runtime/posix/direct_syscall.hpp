// System calls made straight into the kernel, for the fatal stops on Linux. A
// call of the C library's write or _exit from a dynamically linked program may
// go through an entry that the dynamic linker binds on its first use, and the
// binding saves the processor's whole extended state on the stack (kilobytes
// with wide vector registers): more than a depth stop may have left. These
// make no call at all. Each returns the kernel's result: a count, or minus the
// error number; errno is left alone. All may run in a signal handler.
//
// Other POSIX systems, and processors with no stub here, use the C library.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>

#if defined(__linux__) &&                                                                    \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
     defined(__riscv) || defined(__s390x__) || (defined(__powerpc64__) && defined(_CALL_ELF)))
#define STRCALC_DIRECT_SYSCALLS 1
#include <sys/syscall.h>
#else
#define STRCALC_DIRECT_SYSCALLS 0
#endif

namespace strcalc::posix {

#if STRCALC_DIRECT_SYSCALLS

// One system call with up to four arguments.
inline long syscall4(long number, long a, long b, long c, long d) noexcept {
#if defined(__x86_64__)
  long result;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
  return result;
#elif defined(__i386__)
  long result;
  __asm__ volatile("int $0x80"
                   : "=a"(result)
                   : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d)
                   : "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
#elif defined(__arm__)
  // The number goes in r7, which Thumb code may use as its frame pointer:
  // it is kept in ip across the call.
  register long r0 __asm__("r0") = a;
  register long r1 __asm__("r1") = b;
  register long r2 __asm__("r2") = c;
  register long r3 __asm__("r3") = d;
  __asm__ volatile("mov ip, r7\n\tmov r7, %[number]\n\tsvc #0\n\tmov r7, ip"
                   : "+r"(r0)
                   : [number] "r"(number), "r"(r1), "r"(r2), "r"(r3)
                   : "ip", "memory");
  return r0;
#elif defined(__riscv)
  register long a7 __asm__("a7") = number;
  register long a0 __asm__("a0") = a;
  register long a1 __asm__("a1") = b;
  register long a2 __asm__("a2") = c;
  register long a3 __asm__("a3") = d;
  __asm__ volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3) : "memory");
  return a0;
#elif defined(__s390x__)
  register long r1 __asm__("r1") = number;
  register long r2 __asm__("r2") = a;
  register long r3 __asm__("r3") = b;
  register long r4 __asm__("r4") = c;
  register long r5 __asm__("r5") = d;
  __asm__ volatile("svc 0" : "+d"(r2) : "d"(r1), "d"(r3), "d"(r4), "d"(r5) : "memory");
  return r2;
#elif defined(__powerpc64__)
  // The kernel flags a failure in cr0's summary-overflow bit and returns the
  // positive error number; it is negated here to match the others.
  register long r0 __asm__("r0") = number;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  register long r6 __asm__("r6") = d;
  __asm__ volatile("sc\n\tbns+ 1f\n\tneg %1, %1\n1:"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6)
                   :
                   : "r7", "r8", "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
  return r3;
#endif
}

inline long writev(int fd, const struct iovec* iov, int count) noexcept {
  return syscall4(SYS_writev, fd, reinterpret_cast<long>(iov), count, 0);
}

// The calling process's id.
inline long processId() noexcept { return syscall4(SYS_getpid, 0, 0, 0, 0); }

// Ends every thread of the process with `status`.
[[noreturn]] inline void exitProcess(int status) noexcept {
  for (;;) {
    syscall4(SYS_exit_group, status, 0, 0, 0);
  }
}

// Adds the signals of `mask` (the kernel's 64-bit set: bit n-1 for signal n)
// to the calling thread's blocked ones.
inline void blockSignals(const std::uint64_t* mask) noexcept {
  syscall4(SYS_rt_sigprocmask, SIG_BLOCK, reinterpret_cast<long>(mask), 0, sizeof *mask);
}

// The calling thread's id in the kernel.
inline long threadId() noexcept { return syscall4(SYS_gettid, 0, 0, 0, 0); }

// Sends `signal` to thread `thread` of process `process`.
inline long sendToThread(long process, long thread, int signal) noexcept {
  return syscall4(SYS_tgkill, process, thread, signal, 0);
}

// Blocks the calling thread until the process ends: a poll of no descriptors
// with no timeout returns only for a signal.
[[noreturn]] inline void waitForever() noexcept {
  for (;;) {
    syscall4(SYS_ppoll, 0, 0, 0, 0);
  }
}

// Blocks the calling thread for a millisecond, or until a signal: a poll of
// no descriptors with a timeout. The timeout is in the kernel's own layout
// for this call, two words of the processor's size.
inline void pauseBriefly() noexcept {
  long timeout[2] = {0, 1'000'000};
  syscall4(SYS_ppoll, 0, 0, reinterpret_cast<long>(timeout), 0);
}

#else

inline long writev(int fd, const struct iovec* iov, int count) noexcept {
  const ssize_t written = ::writev(fd, iov, count);
  return written < 0 ? -errno : written;
}

inline long processId() noexcept { return ::getpid(); }

[[noreturn]] inline void exitProcess(int status) noexcept { ::_exit(status); }

[[noreturn]] inline void waitForever() noexcept {
  for (;;) {
    ::pause();
  }
}

inline void pauseBriefly() noexcept {
  const timespec timeout{0, 1000 * 1000};
  ::nanosleep(&timeout, nullptr);
}

#endif

}  // namespace strcalc::posix
