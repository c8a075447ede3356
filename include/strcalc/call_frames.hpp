// The chain of call frames: every registering procedure puts a `CallFrame`
// in its own stack frame and links it to its thread's chain for the duration
// of the call, with one `FrameGuard`. Each thread has a chain of its own, so
// threads never see each other's frames: a raised error copies the chain of
// the thread that raises, and a fatal stop prints the chain of the thread it
// stops. A program built on this runtime registers its own procedures the
// same way and sees them in its traces:
//
//   void load(std::string_view text) {
//     strcalc::FrameGuard frame{"load", "loader.cpp"};
//     frame.step([&] { return strcalc::Add(text); });
//   }
//
// Signal safety: a fatal stop may read its thread's chain at any instruction,
// so a frame is written completely before the head points to it (release
// store), and the head always points to a complete frame or to none. Push and
// pop allocate nothing and are a handful of stores.
#pragma once

#include <strcalc/linkage.hpp>

#include <atomic>
#include <cassert>
#include <cstdint>

namespace strcalc {

// A frame push that reaches this depth on its thread ends the process
// (stack-overflow stop).
inline constexpr std::int16_t kMaxCallDepth = 2000;

struct CallFrame {
  const char* procname;               // static text
  const char* filename;               // static text: base name of the source file
  const CallFrame* link;              // the caller's frame; nullptr for the outermost
  std::atomic<std::int64_t> line{0};  // 0 until the procedure first sets it
  std::int16_t depth;                 // 0 for the outermost frame of its thread
};

// One thread's chain. Its head is a plain pointer read and written only with
// the atomic builtins (the guards and the readers below), not a std::atomic: a
// sanitizer checks the object of every member call for null, and g++'s check
// of a thread-local's address tests flags that the linker's rewriting of that
// address no longer sets, so a sanitized build of any program that included
// this header would stop at a false report. The calling thread's own chain is
// therefore always named, never reached through a pointer or a reference.
struct ThreadChain {
  const CallFrame* head = nullptr;  // the innermost active frame, or none
  bool prepared = false;            // set up for the fatal stops
};

// A stop reads the head and a frame's line at any instruction; an atomic that
// needed a lock could be caught holding it, so only lock-free ones do. The
// head is asked of atomic_ref, the type its builtins stand for, where the
// language has it; a C++17 program asks the builtins themselves.
#if defined(__cpp_lib_atomic_ref)
static_assert(std::atomic_ref<const CallFrame*>::is_always_lock_free,
              "the chain head must be a lock-free atomic on every target");
#else
static_assert(__atomic_always_lock_free(sizeof(const CallFrame*), nullptr),
              "the chain head must be a lock-free atomic on every target");
#endif
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "a frame's line must be a lock-free atomic on every target");

namespace detail {

// The calling thread's chain.
extern STRCALC_API thread_local STRCALC_CONSTINIT ThreadChain threadChain STRCALC_TLS_MODEL;

// The innermost frame of the calling thread's chain, or nullptr.
inline const CallFrame* thisThreadsHead() noexcept {
  return __atomic_load_n(&threadChain.head, __ATOMIC_ACQUIRE);
}

// The innermost frame of `chain` (of another thread, handed over), read whole
// and after the frame's own fields.
inline const CallFrame* headOf(const ThreadChain* chain) noexcept {
  return chain == nullptr ? nullptr : __atomic_load_n(&chain->head, __ATOMIC_ACQUIRE);
}

// Sets the calling thread up for the fatal stops (on POSIX, an alternate
// signal stack of its own, so that an overflow of its machine stack still gets
// a report) and marks the chain prepared. Run by the first push on a thread.
[[gnu::cold, gnu::noinline]] STRCALC_API void prepareThread(ThreadChain& chain) noexcept;

// Writes the thread's live traceback and "Stack overflow" to standard error
// and ends the process with status 1. Run by the push that reaches the limit.
[[noreturn, gnu::cold, gnu::noinline]] void stackOverflowStop() noexcept;

// What a push calls at the limit: stackOverflowStop, through a constant
// pointer that the dynamic loader fills in when the library is loaded. A
// direct call from a push inlined into a program would go through that
// program's own entry for the function, which a dynamic linker may bind on
// first use, saving the processor's whole state on a stack that is nearly
// used up; a pointer read needs no binding at all.
extern STRCALC_API void (*const stackOverflowStopAtLimit)() noexcept;

// How a guard reaches its thread's chain: by reading the thread-local where
// that costs no call (holding nothing), or by holding a pointer to it that a
// callee's guard copies from its caller's (see STRCALC_CHAIN_FROM_CALLER).
template <bool FromCaller>
class ChainAccess;

template <>
class ChainAccess<false> {
 public:
  // Members like the other access's, so a guard uses both alike. Each names
  // the thread-local itself (see ThreadChain).
  // NOLINTBEGIN(readability-convert-member-functions-to-static)
  const CallFrame* head() const noexcept {
    return __atomic_load_n(&threadChain.head, __ATOMIC_RELAXED);
  }
  void setHead(const CallFrame* frame) const noexcept {
    __atomic_store_n(&threadChain.head, frame, __ATOMIC_RELEASE);
  }
  bool prepared() const noexcept { return threadChain.prepared; }
  void prepare() const noexcept { prepareThread(threadChain); }
  bool isThisThreads() const noexcept { return true; }
  // NOLINTEND(readability-convert-member-functions-to-static)
};

template <>
class ChainAccess<true> {
 public:
  const CallFrame* head() const noexcept {
    return __atomic_load_n(&chain_->head, __ATOMIC_RELAXED);
  }
  void setHead(const CallFrame* frame) const noexcept {
    __atomic_store_n(&chain_->head, frame, __ATOMIC_RELEASE);
  }
  bool prepared() const noexcept { return chain_->prepared; }
  void prepare() const noexcept { prepareThread(*chain_); }
  bool isThisThreads() const noexcept { return chain_ == &threadChain; }

 private:
  ThreadChain* chain_ = &threadChain;
};

}  // namespace detail

// Registers a frame for the lifetime of the guard: push in the constructor,
// pop in the destructor, so no return path can forget the pop, and an
// exception that passes pops it too. The guard lives in the registering
// procedure's own call, on the thread that made it. Its two texts, the
// procedure's name and its file's base name, are kept as pointers, not
// copied: they must live as long as the program (string literals, or
// __FILE_NAME__), since a trace or a fatal stop may read them at any time.
class FrameGuard {
 public:
  // A push onto whatever the calling thread's chain holds.
  FrameGuard(const char* procname, const char* filename) noexcept {
    const CallFrame* caller = access_.head();
    // Rare branches here and in push need no mark of the language's: what they
    // call is cold, which tells the compiler as much, in C++17 too.
    if (caller == nullptr && !access_.prepared()) {
      access_.prepare();
    }
    push(caller, caller == nullptr ? std::int16_t{0} : static_cast<std::int16_t>(caller->depth + 1),
         procname, filename);
  }
  // A push from a procedure whose own frame, `caller`, is the head of this
  // thread's chain at this moment (it makes the call directly, with no frame
  // of its own between): the chain, the link and the depth then come from the
  // caller's guard, with no reload of the thread's chain or its head. The
  // chain is the same as the other constructor builds.
  FrameGuard(const char* procname, const char* filename, const FrameGuard& caller) noexcept
      : access_(caller.access_) {
    assert(access_.isThisThreads());
    assert(access_.head() == &caller.frame_);
    push(&caller.frame_, static_cast<std::int16_t>(caller.frame_.depth + 1), procname, filename);
  }
  ~FrameGuard() { access_.setHead(frame_.link); }

  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

  // Sets the line the frame shows in a trace (0: none, and the trace shows
  // the file name alone).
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
    frame_.procname = procname;
    frame_.filename = filename;
    frame_.link = caller;
    frame_.depth = depth;
    access_.setHead(&frame_);
    if (__builtin_expect(static_cast<long>(depth == kMaxCallDepth), 0L) != 0) {
      detail::stackOverflowStopAtLimit();
      __builtin_unreachable();  // the stop ends the process
    }
  }

  CallFrame frame_;
  [[no_unique_address]] detail::ChainAccess<STRCALC_CHAIN_FROM_CALLER> access_;
};

}  // namespace strcalc
