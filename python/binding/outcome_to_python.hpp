// A sum's outcome as Python sees it: an int, or the exception of the
// package's own classes (strcalc.InvalidInteger, strcalc.Overflow) with the
// failing piece's position and the file's name, or an OSError of the errno.
// The message is the library's, cut as the streaming sum cuts it and escaped
// as the program escapes what it shows, so that no byte of the text reaches
// a terminal raw through str(e) or a traceback.
#pragma once

#include "python/binding/sum_outcome.hpp"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace strcalc::python {

// The value, or raises. `position` is left out (None) when the error's
// position is not known; `filename` is None for a text that is not a file's.
// `pieceLength` is the failing piece's length in bytes when the caller knows
// it (the whole text is in memory); without it, an invalid piece's length is
// taken from the message when the message holds the piece whole.
pybind11::int_ toPython(const AddResult& result, const std::optional<TextPosition>& position,
                        pybind11::handle filename,
                        std::optional<std::uint64_t> pieceLength = std::nullopt);
pybind11::int_ toPython(const SumOutcome& outcome, pybind11::handle filename,
                        std::optional<std::uint64_t> pieceLength = std::nullopt);

// Raises the OSError of a file that could not be read: of the errno
// `systemError`, or with `changed`, "file changed as we read it".
[[noreturn]] void raiseFileError(int systemError, bool changed, pybind11::handle filename);

// `bytes` as the program shows them: printable text as it is, every other
// byte escaped (\xHH, \n, \\, ...).
pybind11::str escapedForPython(std::string_view bytes);

}  // namespace strcalc::python
