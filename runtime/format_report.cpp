#include <strcalc/error.hpp>

#include "runtime/error_report.hpp"

namespace strcalc {

// The same text the unhandled-error report is made of, so the two cannot
// drift apart.
std::string formatReport(const Error& error) { return unhandledErrorReport(error); }

}  // namespace strcalc
