// The field sums: the streaming sum fed in parts cut where the fuzzer
// chooses, the parallel sum in blocks of the size it chooses, and the block
// summaries of ranges cut at those sizes, through their bytes and back, all
// against the text sum: the same sums, or the same error at the same place.
// On a text of one field, wherever Add sums the text (and the text is of
// the grammar both take), the field sum is Add's sum.
//
// Input: three bytes of choices, then the text. The first sets the length of
// the parts (1 to 256 bytes), the second the block size (1 to 256) and
// threads (1 to 4), the third the options: the delimiter (',', ';' or tab),
// a header, the selection, a decimal comma and a thousands mark.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <strcalc/field_sum.hpp>
#include <strcalc/try_add.hpp>
#include "feed_in_parts.hpp"
#include "raise_to_throw.hpp"

namespace {

using strcalc::fuzzing::check;

std::string describe(const strcalc::FieldSumResult& result) {
  std::string text;
  if (!result.ok()) {
    text = result.error.name + ": " + result.error.msg;
    if (result.positionKnown) {
      const strcalc::FieldPosition& at = result.position;
      text += " @" + std::to_string(at.offset) + ":" + std::to_string(at.line) + ":" +
              std::to_string(at.column) + ":" + std::to_string(at.record) + ":" +
              std::to_string(at.field);
    }
    return text;
  }
  for (const strcalc::Decimal& sum : result.sums) {
    text += sum.toString() + "|";
  }
  for (const std::string& name : result.names) {
    text += "[" + name + "]";
  }
  return text + std::to_string(result.records);
}

bool reread(void* context, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
  const auto* text = static_cast<const std::string*>(context);
  bytes = text->substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  return true;
}

// Texts of digits, signs and line feeds only: Add's grammar and the field
// sum's agree on them.
bool plainIntegers(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char byte) {
    return (byte >= '0' && byte <= '9') || byte == '-' || byte == '+' || byte == '\n';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const std::size_t partSize = std::size_t{data[0]} + 1;
  const std::size_t blockSize = std::size_t{data[1]} + 1;
  const unsigned threads = 1 + data[1] % 4;
  const unsigned choice = data[2];
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  strcalc::FieldOptions options;
  options.delimiter = "\t,;"[choice % 3];
  options.header = (choice & 4U) != 0;
  options.fields =
      (choice & 8U) != 0 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{1, 0};
  if ((choice & 16U) != 0 && options.delimiter != ',') {
    options.decimalComma = true;
  }
  if ((choice & 32U) != 0) {
    options.thousands = options.decimalComma ? '.' : ',';
  }
  if ((choice & 64U) != 0) {
    options.na = {"NA"};
  }
  const std::string expected = describe(strcalc::sumFields(text, options));

  strcalc::FieldStreamSum sum(options);
  strcalc::fuzzing::feedInParts(sum, text, partSize);
  check(describe(sum.finish()) == expected, "the streaming sum differs from the text sum");

  strcalc::ParallelSumOptions parallel;
  parallel.threads = threads;
  parallel.blockSize = blockSize;
  check(describe(strcalc::sumFieldsParallel(text, options, parallel)) == expected,
        "the parallel sum differs from the text sum");

  std::vector<strcalc::FieldBlockSummary> summaries;
  for (std::size_t at = 0; at < text.size() || summaries.empty(); at += blockSize) {
    const strcalc::FieldBlockSummary made = strcalc::FieldBlockSummary::summarize(
        std::string_view(text).substr(std::min(at, text.size()), blockSize), at, options);
    strcalc::FieldBlockSummary moved;
    check(strcalc::FieldBlockSummary::deserialize(made.serialize(), moved) && moved == made,
          "a summary does not come back from its bytes");
    summaries.push_back(std::move(moved));
    if (at >= text.size()) {
      break;
    }
  }
  check(describe(strcalc::combineFields(summaries.data(), summaries.size(), options, reread,
                                        const_cast<std::string*>(&text))) == expected,
        "the combined summaries differ from the text sum");

  if (plainIntegers(text)) {
    const strcalc::AddResult integer = strcalc::tryAdd(text);
    strcalc::FieldOptions one;
    one.fields = {0};
    const strcalc::FieldSumResult fields = strcalc::sumFields(text, one);
    if (integer.ok()) {
      check(fields.ok() && fields.sums[0] == strcalc::Decimal::fromInt(integer.value()),
            "the field sum differs from Add's sum on integers");
    }
  }
  return 0;
}
