// Must not compile without exceptions: a ThrowErrors scope there could not
// throw what it promises. The outside project's test checks the reason the
// compiler gives.
#include <strcalc/error.hpp>

void scope() { const strcalc::ThrowErrors throwing; }
