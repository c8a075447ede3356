/*
 * Supplies the cold raising path shared by the inline checks.
 */
#include "runtime/checked_arith.hpp"

#include <strcalc/error.hpp>

namespace strcalc {

void raiseOverflow() { sysFatal("OverflowError", "over- or underflow"); }

}  // namespace strcalc
