// The chain of call frames: every registering procedure puts a `CallFrame`
// in its own stack frame and links it to the chain head for the duration of
// the call. Raised errors copy the chain; the fatal stops print it.
//
// Signal safety: the fatal-signal handler reads the chain at any moment, so a
// frame is written completely before the head points to it (release store),
// and the head always points to a complete frame or to none. Push and pop
// allocate nothing and are a handful of stores.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

namespace strcalc {

// A frame push that reaches this depth ends the process (stack-overflow stop).
inline constexpr std::int16_t kMaxCallDepth = 2000;

struct CallFrame {
  const CallFrame* link;              // the caller's frame; nullptr for the outermost
  const char* procname;               // static text
  const char* filename;               // static text: base name of the source file
  std::atomic<std::int64_t> line{0};  // 0 until the procedure first sets it
  std::int16_t depth;                 // 0 for the outermost frame
};

// Head of the chain: the innermost active frame, nullptr when none is active.
inline std::atomic<const CallFrame*> frameHead{nullptr};

// The handler reads the head and a frame's line at any instruction; an atomic
// that needed a lock could be caught holding it, so only lock-free ones do.
static_assert(std::atomic<const CallFrame*>::is_always_lock_free,
              "the chain head must be a lock-free atomic on every target");
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "a frame's line must be a lock-free atomic on every target");

// Writes the live traceback and "Stack overflow" to standard error and exits
// with status 1. Defined with the other fatal stops.
[[noreturn, gnu::cold, gnu::noinline]] void stackOverflowStop() noexcept;

// Registers a frame for the lifetime of the guard: push in the constructor,
// pop in the destructor, so no return path can forget the pop. The guard lives
// in the registering procedure's own call.
class FrameGuard {
 public:
  // A push onto whatever the chain holds.
  FrameGuard(const char* procname, const char* filename) noexcept {
    const CallFrame* caller = frameHead.load(std::memory_order_relaxed);
    push(caller, caller == nullptr ? std::int16_t{0} : static_cast<std::int16_t>(caller->depth + 1),
         procname, filename);
  }
  // A push from a procedure whose own frame, `caller`, is the chain head at
  // this moment (it makes the call directly, with no frame of its own between):
  // the link and depth then come from the caller's guard, with no reload of the
  // head. The chain is the same as the other constructor builds.
  FrameGuard(const char* procname, const char* filename, const FrameGuard& caller) noexcept {
    assert(frameHead.load(std::memory_order_relaxed) == &caller.frame_);
    push(&caller.frame_, static_cast<std::int16_t>(caller.frame_.depth + 1), procname, filename);
  }
  ~FrameGuard() { frameHead.store(frame_.link, std::memory_order_release); }

  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

  void setLine(std::int64_t line) noexcept { frame_.line.store(line, std::memory_order_relaxed); }

  // Runs `body` with the frame's line set to the line of the `step` call, so a
  // trace shows the statement the procedure was executing:
  //   const auto x = frame.step([&] { return Add(piece); });
  template <class Body>
  decltype(auto) step(Body&& body, std::int64_t line = __builtin_LINE()) {
    setLine(line);
    return static_cast<Body&&>(body)();
  }

 private:
  // Writes every field of the frame, then points the head at it.
  void push(const CallFrame* caller, std::int16_t depth, const char* procname,
            const char* filename) noexcept {
    frame_.link = caller;
    frame_.procname = procname;
    frame_.filename = filename;
    frame_.depth = depth;
    frameHead.store(&frame_, std::memory_order_release);
    if (depth == kMaxCallDepth) [[unlikely]] {
      stackOverflowStop();
    }
  }

  CallFrame frame_;
};

}  // namespace strcalc
