#include <strcalc/error.hpp>

#include "runtime/error_report.hpp"
#include "runtime/escaped_text.hpp"

namespace strcalc {

// The same text the unhandled-error report is made of, so the two cannot
// drift apart.
std::string formatReport(const Error& error) {
  return unhandledErrorReport(error, ReportBytes::kAsGiven);
}

std::string formatReport(const Error& error, ReportBytes bytes) {
  return unhandledErrorReport(error, bytes);
}

std::string escapeText(std::string_view bytes) { return escapedText(bytes); }

}  // namespace strcalc
