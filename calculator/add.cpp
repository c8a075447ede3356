#include <strcalc/add.hpp>

#include <strcalc/call_frames.hpp>
#include "calculator/parse_int.hpp"
#include "calculator/separator_set.hpp"
#include "calculator/split.hpp"
#include "runtime/checked_arith.hpp"
#include "runtime/decimal_text.hpp"

namespace strcalc {
namespace {

constexpr SeparatorSet kSeparatorSet{'\n', ','};

std::int64_t addFrom(const FrameGuard* caller, std::string_view text);
std::int64_t foldPieces(FrameGuard& frame, PieceList pieces);

// Add, called from the frame `caller` (its inner calls), or with none from
// outside. Every piece is evaluated by Add itself, and the running sum of
// three or more pieces is carried as decimal text and evaluated again, so each
// step is one of a few fixed kinds and the first failing step decides the
// error. The calls below are made from this frame, which is then the chain
// head, so they push theirs from it.
//
// The body is inlined where the calls are made in bulk: in addFrom, and twice
// in each step of the fold, so that the fold's inner calls cost no call of
// their own. Its own calls of Add go through addFrom, which stays out of line.
[[gnu::always_inline]] inline std::int64_t addBody(const FrameGuard* caller,
                                                   std::string_view text) {
  FrameGuard frame = caller != nullptr ? FrameGuard{"Add", __FILE_NAME__, *caller}
                                       : FrameGuard{"Add", __FILE_NAME__};
  const SeparatorSet separators = kSeparatorSet;  // this call's own copy
  PieceList pieces = frame.step([&] { return split(text, separators, frame); });

  // Every inner call has one piece, and an empty one only now and then: the
  // hints keep that path straight.
  if (pieces.size() == 1) [[likely]] {
    if (pieces[0].empty()) [[unlikely]] {
      return frame.step([&] { return addFrom(&frame, "0"); });
    }
    return frame.step([&] { return parseInt(pieces[0], frame); });
  }

  if (pieces.size() == 2) {
    const std::int64_t x = frame.step([&] { return addFrom(&frame, pieces[0]); });
    const std::int64_t y = frame.step([&] { return addFrom(&frame, pieces[1]); });
    return frame.step([&] { return addInt(x, y); });
  }

  return foldPieces(frame, std::move(pieces));
}

// Add's body as a function, for the calls made one at a time. Flattened, so
// that split and parseInt inline into it.
[[gnu::noinline, gnu::flatten]] std::int64_t addFrom(const FrameGuard* caller,
                                                     std::string_view text) {
  return addBody(caller, text);
}

// The fold of three or more pieces, kept out of Add's own body so that the
// common calls, on one piece, stay small. It runs inside Add's frame, and
// evaluates each piece and each partial sum through Add's body inlined.
[[gnu::noinline, gnu::flatten]] std::int64_t foldPieces(FrameGuard& frame, PieceList pieces) {
  // A left fold through text. The accumulator starts as the first piece
  // itself, not yet evaluated, and then holds the decimal text of each partial
  // sum. Evaluating the accumulator is the first step of every fold step and
  // the last step of all; here each partial sum's text is evaluated in the
  // iteration that made it, so it is read where it was written.
  std::int64_t x = frame.step([&] { return addFrom(&frame, pieces[0]); });
  for (std::size_t i = 1;; ++i) {
    const std::int64_t y = frame.step([&] { return addBody(&frame, pieces[i]); });
    const std::int64_t sum = frame.step([&] { return addInt(x, y); });
    const DecimalText accumulator = frame.step([&] { return intToStr(sum, frame); });
    x = frame.step([&] { return addBody(&frame, accumulator); });
    if (i + 1 == pieces.size()) {
      return x;
    }
  }
}

}  // namespace

std::int64_t Add(std::string_view text) { return addFrom(nullptr, text); }

}  // namespace strcalc
