#include "calculator/add.hpp"

#include "calculator/parse_int.hpp"
#include "calculator/separator_set.hpp"
#include "calculator/split.hpp"
#include "runtime/call_frames.hpp"
#include "runtime/checked_arith.hpp"
#include "runtime/decimal_text.hpp"

namespace {

using strcalc::FrameGuard;

constexpr strcalc::SeparatorSet kSeparatorSet{'\n', ','};

std::int64_t addFrom(const FrameGuard* caller, std::string_view text);

// The fold of three or more pieces, kept out of Add's own body so that the
// common calls, on one piece, stay small. It runs inside Add's frame.
[[gnu::noinline]] std::int64_t foldPieces(FrameGuard& frame, const strcalc::PieceList& pieces) {
  // A left fold through text. The accumulator starts as the first piece
  // itself, not yet evaluated, and then holds the decimal text of each partial
  // sum. Evaluating the accumulator is the first step of every fold step and
  // the last step of all; here each partial sum's text is evaluated in the
  // iteration that made it, so it is read where it was written.
  std::int64_t x = frame.step([&] { return addFrom(&frame, pieces[0]); });
  for (std::size_t i = 1;; ++i) {
    const std::int64_t y = frame.step([&] { return addFrom(&frame, pieces[i]); });
    const std::int64_t sum = frame.step([&] { return strcalc::addInt(x, y); });
    const strcalc::DecimalText accumulator =
        frame.step([&] { return strcalc::intToStr(sum, frame); });
    x = frame.step([&] { return addFrom(&frame, accumulator); });
    if (i + 1 == pieces.size()) {
      return x;
    }
  }
}

// Add, called from the frame `caller` (its inner calls), or with none from
// outside. Every piece is evaluated by Add itself, and the running sum of
// three or more pieces is carried as decimal text and evaluated again, so each
// step is one of a few fixed kinds and the first failing step decides the
// error. The calls below are made from this frame, which is then the chain
// head, so they push theirs from it. One body for both kinds of call keeps
// each call below in one place, where it inlines.
[[gnu::flatten]] std::int64_t addFrom(const FrameGuard* caller, std::string_view text) {
  FrameGuard frame = caller != nullptr ? FrameGuard{"Add", __FILE_NAME__, *caller}
                                       : FrameGuard{"Add", __FILE_NAME__};
  const strcalc::SeparatorSet separators = kSeparatorSet;  // this call's own copy
  const strcalc::PieceList pieces =
      frame.step([&] { return strcalc::split(text, separators, frame); });

  if (pieces.size() == 1) {
    if (pieces[0].empty()) {
      return frame.step([&] { return addFrom(&frame, "0"); });
    }
    return frame.step([&] { return strcalc::parseInt(pieces[0], frame); });
  }

  if (pieces.size() == 2) {
    const std::int64_t x = frame.step([&] { return addFrom(&frame, pieces[0]); });
    const std::int64_t y = frame.step([&] { return addFrom(&frame, pieces[1]); });
    return frame.step([&] { return strcalc::addInt(x, y); });
  }

  return foldPieces(frame, pieces);
}

}  // namespace

std::int64_t Add(std::string_view text) { return addFrom(nullptr, text); }
