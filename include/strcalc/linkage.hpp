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

// Each thread's chain of call frames is a thread-local. On ELF platforms a
// push reads it in the initial-exec model, at a fixed offset from the thread
// pointer, with no call: as cheap as a global, also from a shared library
// (glibc keeps room for a few such variables in libraries loaded later), and
// signal-safe. Windows toolchains here emulate thread-locals with a call per
// read, so there only a thread's outermost pushes read it and every other
// push takes the chain from its caller's guard (STRCALC_CHAIN_FROM_CALLER).
#if defined(_WIN32)
#define STRCALC_TLS_MODEL
#define STRCALC_CHAIN_FROM_CALLER 1
#else
#define STRCALC_TLS_MODEL __attribute__((tls_model("initial-exec")))
#define STRCALC_CHAIN_FROM_CALLER 0
#endif

// Each thread's chain is initialised by constants, never by code, and a
// declaration that says so lets a program read it with no call to an
// initialiser. C++20 says it with constinit; C++17 compilers with their own
// spelling (g++ 12 and clang then need no call; g++ 11 still checks for one).
#if defined(__cpp_constinit)
#define STRCALC_CONSTINIT constinit
#elif defined(__clang__)
#define STRCALC_CONSTINIT __attribute__((require_constant_initialization))
#else
#define STRCALC_CONSTINIT __constinit
#endif
