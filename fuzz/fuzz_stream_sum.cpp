// The streaming sum, fed in parts cut where the fuzzer chooses, and the
// parallel sum in blocks of the size it chooses, against Add on the whole
// text: the same value, or the same error with Add's message (its piece cut
// to the message limit).
//
// The text is fed whole too, so that a vector path (STRCALC_ISA) takes its
// blocks.
//
// Input: two bytes of choices, then the text. The first sets the length of
// the parts (1 to 256 bytes, the last one the rest), the second the parallel
// sum's block size (1 to 256 bytes) and threads (1 to 4).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <strcalc/add.hpp>
#include <strcalc/stream_sum.hpp>
#include "feed_in_parts.hpp"
#include "oracle.hpp"
#include "raise_to_throw.hpp"

namespace {

using strcalc::fuzzing::check;

std::string cutMessage(std::string message) {
  static constexpr std::string_view kLead = "invalid integer: ";
  if (message.compare(0, kLead.size(), kLead) == 0 &&
      message.size() > kLead.size() + strcalc::kMessagePieceLimit) {
    message.resize(kLead.size() + strcalc::kMessagePieceLimit);
    message += "...";
  }
  return message;
}

void checkSameAsAdd(const strcalc::AddResult& result, const strcalc::oracle::Outcome& expected) {
  if (expected.kind == strcalc::oracle::Kind::kValue) {
    check(result.ok(), "an error where Add sums");
    check(result.value() == expected.value, "value differs from Add's");
    return;
  }
  check(!result.ok(), "a sum where Add fails");
  check(strcalc::fuzzing::kindOf(result.error()) == expected.kind, "kind differs from Add's");
  check(result.error().msg == cutMessage(expected.message), "message differs from Add's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::size_t partSize = std::size_t{data[0]} + 1;
  const std::size_t blockSize = std::size_t{data[1]} + 1;
  const unsigned threads = 1 + data[1] % 4;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const strcalc::oracle::Outcome expected =
      strcalc::fuzzing::outcomeOf([&] { return strcalc::Add(text); });

  strcalc::StreamSum sum;
  strcalc::fuzzing::feedInParts(sum, text, partSize);
  const strcalc::AddResult fed = sum.finish();
  checkSameAsAdd(fed, expected);
  // Whole, so that its blocks go to the vector path.
  strcalc::StreamSum whole;
  whole.feed(text);
  checkSameAsAdd(whole.finish(), expected);

  strcalc::TextPosition where;
  const strcalc::AddResult parallel =
      strcalc::sumParallel(text, {threads, blockSize, nullptr}, &where);
  checkSameAsAdd(parallel, expected);
  if (!fed.ok()) {
    const strcalc::TextPosition fedWhere = sum.errorPosition();
    check(where.offset == fedWhere.offset && where.line == fedWhere.line &&
              where.column == fedWhere.column,
          "the parallel sum's position differs from the streaming sum's");
  }
  return 0;
}
