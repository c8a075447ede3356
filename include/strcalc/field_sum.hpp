// Exact sums of selected fields of CSV and TSV texts.
//
//   strcalc::FieldOptions options;
//   options.fields = {2};        // the third field of each record
//   options.header = true;       // the first record names the fields
//   const strcalc::FieldSumResult result = strcalc::sumFields(text, options);
//   if (result) {
//     std::puts(result.sums[0].toString().c_str());   // "499481290604.22"
//   } else {
//     // result.error.name, result.error.msg, result.position.line, ...
//   }
//
// Records and fields (RFC 4180):
// - A record ends at a line feed, or a carriage return and line feed,
//   outside quotes; the last record needs no line end. A line that holds
//   nothing (LF or CRLF at a record's start) is no record and is skipped.
// - Fields are separated by the delimiter. A field that starts with '"' is
//   quoted: it ends at the next lone '"', and holds delimiters, line ends and
//   '""' (one '"') inside. A '"' inside an unquoted field, a byte other than
//   the delimiter or a line end after a closing quote, and a carriage return
//   not followed by a line feed outside quotes are errors. A quote still open
//   at the text's end is an error at that quote.
// - A UTF-8 byte order mark (EF BB BF) at the very start of the text is
//   skipped: it is not part of the first field (its bytes still count in
//   offsets and columns).
// - With `header`, the first record names the fields and is not summed.
//
// A selected field's value (its bytes, the quotes removed and "" read as "):
// - empty, or equal to one of the `na` texts: it counts as 0 and does not
//   change the field's scale;
// - otherwise [+-]? then digits with an optional point and digits, or a point
//   and digits ("12", "-3.50", ".25", "3.", "-0"). The point is '.', or ','
//   with `decimalComma` (and '.' is then invalid unless it is the thousands
//   mark). With `thousands`, the integer part may be grouped: 1 to 3 digits,
//   then groups of exactly three each after the mark ("1,234", "12 345"),
//   or not grouped at all ("1234"); never in the digits after the point.
//   Leading zeros are not significant; nothing else is taken (no '_', no
//   exponent, no blanks: a blank (space or tab) at a value's start or end is
//   the error "blanks around a value").
// - A value is exact: at most 38 significant digits and 38 digits after the
//   point, else an OverflowError. Fields not selected are only checked for
//   their quoting.
//
// Each selected field's sum is the exact left-to-right fold of its values.
// Its scale is the most digits after the point that any value of the field
// had so far, and every partial sum must fit 38 significant digits at that
// scale (|units| <= 10^38 - 1), else an OverflowError at the value whose
// partial sum did not. So "1.5" and "2.25" sum to 3.75, "1.10" and "2.20" to
// 3.30, and integers stay integers.
//
// The first failing step of the text is its error, reading in the text's
// order: each field in turn (its quoting, then its value when selected),
// and a record with fewer fields than the selection needs at its end. An
// error is a value (nothing raises or ends the process) of one of the kinds:
// - "ValueError": "invalid number: 12,5x", "blanks around a value:  12",
//   "record has 2 fields, 3 needed" (a record of 1 field: "record has 1
//   field, 3 needed"), "quote inside an unquoted field", "bytes after a
//   closing quote", "carriage return without a line feed", "unterminated
//   quote";
// - "OverflowError": "over- or underflow" (a partial sum), "number out of
//   range: 1e40..." (a value of more digits than there is room for);
// - "UsageError": options that contradict one another (see checkOptions),
//   or a field name that the header lacks or holds twice;
// - and, for the parallel sums, "IOError" and "Cancelled" as for sumParallel.
// A message's value text holds the value's bytes as they are (display them
// through escapeText), cut to its first kMessagePieceLimit bytes and "..."
// when it is longer.
#pragma once

#include <strcalc/block_summary.hpp>
#include <strcalc/decimal.hpp>
#include <strcalc/error.hpp>
#include <strcalc/linkage.hpp>
#include <strcalc/stream_sum.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace strcalc {

struct FieldSummaryAccess;

struct FieldOptions {
  // The byte between fields: not '"', a carriage return or a line feed, nor
  // the point. It may be the thousands mark: "1,234" is then one value only
  // when quoted.
  char delimiter = ',';
  // The fields summed, by 0-based index within a record, in the order their
  // sums are given; an index may be named more than once.
  std::vector<std::size_t> fields;
  // Or, with `header`, by name: each the whole text of a header field. When
  // not empty, `fields` must be empty; the sums are given in this order.
  std::vector<std::string> fieldNames;
  // The first record holds the fields' names and is not summed.
  bool header = false;
  // Texts that count as an empty field (such as "NA", "null", "-").
  std::vector<std::string> na;
  // The point is ',' instead of '.'; sums print with a ',' as well.
  bool decimalComma = false;
  // The mark that may group the integer part's digits by three; 0 for none.
  // Not a digit, a sign, '"', a line end or the point.
  char thousands = 0;
};

// Why `options` cannot be used, or an empty text when they can: the words of
// the UsageError that the sums give for them.
[[nodiscard]] STRCALC_API std::string checkOptions(const FieldOptions& options);

// Where an error lies.
struct FieldPosition {
  std::uint64_t offset = 0;  // bytes before it, from 0 (a byte order mark counts)
  std::uint64_t line = 1;    // from 1: line feeds before it, plus one
  std::uint64_t column = 1;  // from 1: bytes since the last line feed before it, plus one
  std::uint64_t record = 0;  // from 1: the records before it (the header included), plus one
  std::uint64_t field = 0;   // from 1: the field's index within its record; 0 for the
                             // record as a whole (a short record)
};
// The offset, line and column are those of the failing field's first byte
// (its opening quote when quoted), or, for a short record, its record's
// first byte.

// The outcome of a field sum.
struct FieldSumResult {
  // One sum per selected field, in the order the fields were named.
  std::vector<Decimal> sums;
  // With `header`, the selected fields' names as the header gives them (the
  // quotes removed); empty strings when the text has no record at all.
  std::vector<std::string> names;
  // The records summed (the header and skipped empty lines not counted).
  std::uint64_t records = 0;
  // The error; its name is empty when the sum succeeded.
  Error error;
  // Where the error lies, when positionKnown (every ValueError and
  // OverflowError of the text; not a UsageError, an IOError or a
  // cancellation).
  bool positionKnown = false;
  FieldPosition position;

  [[nodiscard]] bool ok() const noexcept { return error.name.empty(); }
  explicit operator bool() const noexcept { return ok(); }
};

// The sum of the selected fields of the whole text.
[[nodiscard]] STRCALC_API FieldSumResult sumFields(std::string_view text,
                                                   const FieldOptions& options);

// The fields of a text's first record (its header): every field's name in
// order, in `names`. `complete` is false when `start` ends before that
// record does (and is not the whole text): give more of the text then.
struct FieldHeader {
  bool complete = false;
  std::vector<std::string> names;
  Error error;  // a ValueError of the header's quoting, or of options
  FieldPosition position;
};
[[nodiscard]] STRCALC_API FieldHeader readHeader(std::string_view start,
                                                 const FieldOptions& options, bool wholeText);

// The 0-based indices of `wanted` among the header's `names` into `indices`;
// the words of the UsageError, or an empty text when every name is there
// exactly once: `no field named "price"`, `field name "price" stands twice
// in the header` (the name's bytes as they are).
[[nodiscard]] STRCALC_API std::string resolveFieldNames(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& wanted,
                                                        std::vector<std::size_t>& indices);

// A field sum of a text that arrives in parts: feed the parts in order, cut
// anywhere, then finish; the result is sumFields' on the whole text. Memory
// stays bounded whatever the text (a field or a record of a gigabyte, a
// quote never closed), except for a header's names.
class STRCALC_API FieldStreamSum {
 public:
  explicit FieldStreamSum(const FieldOptions& options);
  ~FieldStreamSum();
  FieldStreamSum(FieldStreamSum&& other) noexcept;
  FieldStreamSum& operator=(FieldStreamSum&& other) noexcept;
  FieldStreamSum(const FieldStreamSum&) = delete;
  FieldStreamSum& operator=(const FieldStreamSum&) = delete;

  // Takes the next part. Returns false once the text is known to fail; the
  // rest need not be fed, and further parts are ignored.
  bool feed(std::string_view part);

  // Ends the text: the sums, or the first failing step's error. Call once.
  [[nodiscard]] FieldSumResult finish();

  // True once the text is known to fail.
  [[nodiscard]] bool failed() const noexcept;
  // The bytes fed so far.
  [[nodiscard]] std::uint64_t bytesFed() const noexcept;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The field sum of a whole text on several threads: the text is cut into
// many more blocks than threads, taken as threads come free, each summarized
// alone and combined exactly; the result is sumFields' on the text, or an
// IOError (a read failed, or the text changed) or a Cancelled error, as for
// sumParallel (options.bytesDone and options.cancel as there).
[[nodiscard]] STRCALC_API FieldSumResult sumFieldsParallel(std::string_view text,
                                                           const FieldOptions& options,
                                                           const ParallelSumOptions& parallel = {});
[[nodiscard]] STRCALC_API FieldSumResult sumFieldsParallel(RandomAccessText& text,
                                                           const FieldOptions& options,
                                                           const ParallelSumOptions& parallel = {});

// What one byte range of a text shows of its field sums, as a value that can
// be moved between processes as bytes (docs/block-summary.md has the
// layout). Ranges may be cut anywhere: inside a quoted field, inside a CRLF,
// inside the byte order mark, with no byte. The summaries of all the ranges
// of a text, combined in order with the same options, give exactly
// sumFields' result. The fields must be selected by index (`fields`; for a
// header's names, resolve them first with readHeader and resolveFieldNames).
class STRCALC_API FieldBlockSummary {
 public:
  FieldBlockSummary();
  ~FieldBlockSummary();
  FieldBlockSummary(const FieldBlockSummary& other);
  FieldBlockSummary& operator=(const FieldBlockSummary& other);
  FieldBlockSummary(FieldBlockSummary&& other) noexcept;
  FieldBlockSummary& operator=(FieldBlockSummary&& other) noexcept;

  // The summary of `bytes`, the range of the text at `offset`.
  [[nodiscard]] static FieldBlockSummary summarize(std::string_view bytes, std::uint64_t offset,
                                                   const FieldOptions& options);

  [[nodiscard]] std::uint64_t offset() const noexcept;
  [[nodiscard]] std::uint64_t length() const noexcept;

  // The summary as bytes, in the versioned little-endian layout of
  // docs/block-summary.md, and back; deserialize() is false, with `out`
  // unchanged, for bytes that are not one whole summary of this layout.
  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static bool deserialize(std::string_view bytes, FieldBlockSummary& out);

  friend STRCALC_API bool operator==(const FieldBlockSummary& a,
                                     const FieldBlockSummary& b) noexcept;
  friend bool operator!=(const FieldBlockSummary& a, const FieldBlockSummary& b) noexcept {
    return !(a == b);
  }

  struct Data;

 private:
  friend struct FieldSummaryAccess;
  std::unique_ptr<Data> data_;
};

// Combines the summaries of a text's ranges, in order (the first at 0, each
// next where the one before ends), made with the same `options`. The records
// that cross a range's edges, and a range whose sums must be folded again
// from the sum coming into it (a partial sum near the range's ends), are read
// again through `reread` when the summaries do not hold their bytes (a
// summary keeps its edges' bytes up to a few KiB): without it, or when it
// fails, the result is an IOError "the text could not be read again".
// Summaries out of place, or made with other options, give a UsageError.
[[nodiscard]] STRCALC_API FieldSumResult combineFields(const FieldBlockSummary* summaries,
                                                       std::size_t count,
                                                       const FieldOptions& options,
                                                       RereadRange reread = nullptr,
                                                       void* context = nullptr);

}  // namespace strcalc
