// How the library's names are seen from outside it. Built as a shared
// library, strcalc hides everything by default; STRCALC_API marks the public
// names that it exports. A static library exports nothing of its own, so
// there the marks change nothing. Windows builds only the static library.
#pragma once

#if defined(_WIN32)
#define STRCALC_API
#else
#define STRCALC_API __attribute__((visibility("default")))
#endif

// The thread's chain of call frames is read on every outermost push. The
// initial-exec model reads it at a fixed offset from the thread pointer, with
// no call, also from a shared library: safe for a library that a program
// links at start or loads later (glibc keeps room for a few such variables),
// and signal-safe. Windows has no such model; there a push takes the chain
// from its caller's guard instead (see FrameGuard).
#if defined(_WIN32)
#define STRCALC_TLS_MODEL
#else
#define STRCALC_TLS_MODEL __attribute__((tls_model("initial-exec")))
#endif
