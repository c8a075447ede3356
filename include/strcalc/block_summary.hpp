// A text summed by pieces of work that never see it whole (tasks of a
// cluster, each given one byte range): each range is summarized alone into a
// small value, which can be moved between processes as bytes, and the
// summaries of all the ranges, combined in order, give exactly the value or
// the error that strcalc::Add gives on the whole text.
//
//   // on each worker, for its range [offset, offset + bytes.size()):
//   const std::string wire = strcalc::BlockSummary::summarize(bytes, offset).serialize();
//   // on one, with every range's summary in the text's order:
//   std::vector<strcalc::BlockSummary> summaries = ...;  // each from deserialize()
//   const strcalc::CombineResult combined =
//       strcalc::combine(summaries.data(), summaries.size(), rereadRange, &file);
//
// The ranges may be cut anywhere, inside a piece, at a separator, with no
// separator at all or with no byte. A summary holds a few hundred bytes
// whatever its range's size. The byte layout of serialize() is documented in
// docs/block-summary.md; it is the same on every machine.
#pragma once

#include <strcalc/linkage.hpp>
#include <strcalc/result.hpp>
#include <strcalc/stream_sum.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace strcalc {

namespace detail {
struct BlockSummaryAccess;

// A signed 128-bit integer as two words (two's complement), for the partial
// sums of a range's pieces counted from 0, which may leave the 64-bit range
// many times over; every processor has it, 32-bit ones included.
struct Wide {
  std::int64_t high = 0;
  std::uint64_t low = 0;
};

// The longest shape of a cut piece's part.
inline constexpr std::size_t kMaxShape = 88;

// The part of a piece at one end of a range, cut by the range's start or end
// (or the whole range when it holds no separator): its length, and a short
// text that the conversion reads as it would read the part in any piece: its
// first bytes as they are, then what the rest amounts to.
struct PieceEdge {
  std::uint64_t length = 0;
  std::uint32_t shapeLength = 0;
  char shape[kMaxShape] = {};
};
}  // namespace detail

// What one byte range of a text shows of the text's sum, as a value.
class STRCALC_API BlockSummary {
 public:
  // The summary of an empty range at offset 0.
  BlockSummary() noexcept;

  // The summary of `bytes`, the range of the text that starts `offset` bytes
  // into it.
  [[nodiscard]] static BlockSummary summarize(std::string_view bytes, std::uint64_t offset = 0);

  // The range: where it starts in the text, and its bytes.
  [[nodiscard]] std::uint64_t offset() const noexcept { return offset_; }
  [[nodiscard]] std::uint64_t length() const noexcept { return length_; }
  // The line feeds in the range.
  [[nodiscard]] std::uint64_t lineFeeds() const noexcept { return lineFeeds_; }
  // True when the range alone shows that the text fails: a piece that lies
  // wholly inside it fails, or a cut piece holds a byte no piece may hold
  // there. False says nothing of the text. (Which error the text gives still
  // depends on the ranges before.)
  [[nodiscard]] bool failed() const noexcept { return failure_ != 0 || edgeFails_; }

  // The summary as bytes, in the versioned little-endian layout of
  // docs/block-summary.md.
  [[nodiscard]] std::string serialize() const;
  // Reads what serialize() wrote into `out`. False, with `out` unchanged, for
  // bytes that are not one whole summary of this layout's version: cut short
  // or too long, another magic or version, a failed checksum, or fields that
  // no range gives.
  [[nodiscard]] static bool deserialize(std::string_view bytes, BlockSummary& out) noexcept;

  friend STRCALC_API bool operator==(const BlockSummary& a, const BlockSummary& b) noexcept;
  friend bool operator!=(const BlockSummary& a, const BlockSummary& b) noexcept {
    return !(a == b);
  }

  // The longest error message a summary holds.
  static constexpr std::size_t kMaxMessage = 96;

 private:
  friend struct detail::BlockSummaryAccess;

  using Wide = detail::Wide;
  using Edge = detail::PieceEdge;

  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t lineFeeds_ = 0;
  std::uint64_t lastLineEnd_ = 0;  // the offset after the range's last line feed; 0: none
  bool separated_ = false;         // the range holds a separator
  bool firstIsLineFeed_ = false;   // and the first of them is a line feed
  bool edgeFails_ = false;         // a cut piece's part alone fails (see failed())
  // Before the first separator (the whole range when there is none), and
  // after the last one.
  Edge head_;
  Edge tail_;
  // The whole pieces between the first separator and the last (up to the
  // failing one), folded from 0: their sum and lowest and highest partial
  // sums, 0 included.
  Wide sum_;
  Wide lowest_;
  Wide highest_;
  // A whole piece that fails by itself: 0 none, 1 ValueError, 2 OverflowError;
  // where it starts, the line feeds of the range before it and the offset
  // after the last of them (0: none), and Add's message.
  std::uint8_t failure_ = 0;
  std::uint64_t failOffset_ = 0;
  std::uint64_t failLineFeeds_ = 0;
  std::uint64_t failLineEnd_ = 0;
  std::uint32_t messageLength_ = 0;
  char message_[kMaxMessage] = {};
};

// Asks for the bytes [offset, offset + length) of the text again, a part of
// one summarized range, into `bytes`; false when they cannot be had. combine()
// asks for at most one such part, on its own thread, to find where the text
// fails when the summaries alone decide that it fails but not where.
using RereadRange = bool (*)(void* context, std::uint64_t offset, std::uint64_t length,
                             std::string& bytes);

// What combine() gives: the sum, or the error Add gives on the whole text
// and, when positionKnown, where its failing piece starts.
struct CombineResult {
  AddResult result = 0;
  bool positionKnown = false;
  TextPosition position;
};

// Combines the summaries of the ranges of one text, in the text's order: the
// first starting at 0, each next where the one before it ends, the last
// ending at the text's end. The result is exactly Add's on the whole text:
// its value, or its error's kind and message (a piece longer than
// kMessagePieceLimit cut in the message as StreamSum cuts it, and an empty
// trace). The failing piece's position is
// known whenever the summaries decide it; a sum that leaves the 64-bit range
// at a place that depends on the sum coming into a range is found by asking
// for that range's bytes again through `reread` (when given) and walking them.
// When `reread` is null or fails, or its bytes no longer show the failure, the
// kind and message are still exact and positionKnown is false.
//
// Summaries that are not consecutive (a gap, an overlap, a first range that
// does not start at 0) are the caller's error: the result is then an error
// of kind "UsageError" that says which summary is out of place, never a sum.
[[nodiscard]] STRCALC_API CombineResult combine(const BlockSummary* summaries, std::size_t count,
                                                RereadRange reread = nullptr,
                                                void* context = nullptr);

}  // namespace strcalc
