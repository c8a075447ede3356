// Add with its error as a value, the way std::from_chars reports one: no
// scope, no exception, no end of the process for a bad text.
#pragma once

#include <strcalc/linkage.hpp>
#include <strcalc/result.hpp>

#include <string_view>

namespace strcalc {

// The sum that strcalc::Add gives for `text`, or the error that Add would
// raise for it: the same kind ("ValueError" or "OverflowError"), message and
// trace (the calling thread's frames at the call, then Add's own down to the
// failing step), as strcalc::formatReport shows it. Works on any thread, with
// or without initRuntime and whatever ThrowErrors scopes are alive, also in a
// program compiled without exceptions. The fatal stops stay fatal: a call
// depth of kMaxCallDepth, a fault, and exhausted memory while the
// out-of-memory stop is installed (without it, std::bad_alloc passes out).
[[nodiscard]] STRCALC_API AddResult tryAdd(std::string_view text);

}  // namespace strcalc
