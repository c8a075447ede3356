#include <strcalc/try_add.hpp>

#include <strcalc/add.hpp>
#include <strcalc/error.hpp>

namespace strcalc {

// Add within a scope of its own, so its raise throws, and the error caught
// here: the frames between the raise and here pop as it passes, and the
// thread's chain is as it was before the call. The library is always compiled
// with exceptions, so this works for a caller compiled without them too: the
// exception never leaves this function.
AddResult tryAdd(std::string_view text) {
  const ThrowErrors throwing;
  try {
    return Add(text);
  } catch (const RaisedError& raised) {
    return raised.error();
  }
}

}  // namespace strcalc
