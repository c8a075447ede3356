#include "driver/operand_error.hpp"

#include "runtime/error_report.hpp"
#include "runtime/escaped_text.hpp"

namespace strcalc::driver {
namespace {

// The words before the piece in Add's message of a bad piece.
constexpr std::string_view kInvalidInteger = "invalid integer: ";
// What follows a piece that is cut to its start.
constexpr std::string_view kCutMark = "...";

// The one blank that escaping leaves as it is: every other space and tab is
// shown escaped, and so are the characters that show as nothing.
constexpr char kBlank = ' ';

// The note after a piece whose blank ends would not show, or none.
std::string_view blankNote(std::string_view piece, bool cut) {
  if (piece.empty()) {
    return {};
  }
  if (piece.find_first_not_of(kBlank) == std::string_view::npos) {
    return " (only blanks)";
  }
  const bool starts = piece.front() == kBlank;
  // A cut piece is followed by "...", which shows its last blank.
  const bool ends = !cut && piece.back() == kBlank;
  if (starts && ends) {
    return " (starts and ends with a blank)";
  }
  if (starts) {
    return " (starts with a blank)";
  }
  if (ends) {
    return " (ends with a blank)";
  }
  return {};
}

void appendPlace(std::string& text, const OperandError& error) {
  text.append(error.name);
  text += ':';
  text.append(std::to_string(error.line));
  text += ':';
  text.append(std::to_string(error.column));
  text.append(": ");
}

}  // namespace

std::string fullMessage(const OperandError& error) {
  std::string text;
  if (error.line > 0) {
    appendPlace(text, error);
  }
  text.append(error.message);
  text.append(error.piece);
  if (error.cut) {
    text.append(kCutMark);
  }
  return text;
}

std::string oneLineMessage(const OperandError& error) {
  std::string place;
  if (error.line > 0) {
    appendPlace(place, error);
  }
  std::string text = "strcalc: ";
  appendEscaped(text, place);
  appendEscaped(text, error.message);
  appendEscaped(text, error.piece);
  if (error.cut) {
    text.append(kCutMark);
  }
  text.append(blankNote(error.piece, error.cut));
  text += '\n';
  return text;
}

void endWithOperandError(const OperandError& error, ErrorForm form) {
  if (form == ErrorForm::kReport) {
    raise(Error{std::string(error.kind), fullMessage(error), {}}, error.kind);
  }
  endWithMessage(oneLineMessage(error));
}

OperandError operandErrorOf(const Error& error, std::string_view name, const TextPosition& where) {
  OperandError failure;
  failure.kind = error.name;
  failure.name = name;
  failure.message = error.msg;
  if (error.name == "IOError") {
    return failure;  // "NAME: REASON" names the operand itself
  }
  failure.line = where.line;
  failure.column = where.column;
  const std::string_view message = error.msg;
  if (message.starts_with(kInvalidInteger)) {
    failure.message = message.substr(0, kInvalidInteger.size());
    failure.piece = message.substr(kInvalidInteger.size());
    // A piece longer than the limit comes cut to it, with the mark after.
    if (failure.piece.size() == kMessagePieceLimit + kCutMark.size() &&
        failure.piece.ends_with(kCutMark)) {
      failure.piece.remove_suffix(kCutMark.size());
      failure.cut = true;
    }
  }
  return failure;
}

}  // namespace strcalc::driver
