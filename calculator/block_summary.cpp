// Block summaries: a first cut that keeps the interface; the summaries are
// filled in by the next change.
#include <strcalc/block_summary.hpp>

namespace strcalc {

BlockSummary::BlockSummary() noexcept = default;

BlockSummary BlockSummary::summarize(std::string_view bytes, std::uint64_t offset) {
  BlockSummary summary;
  summary.offset_ = offset;
  summary.length_ = bytes.size();
  return summary;
}

std::string BlockSummary::serialize() const { return {}; }

bool BlockSummary::deserialize(std::string_view /*bytes*/, BlockSummary& /*out*/) noexcept {
  return false;
}

bool operator==(const BlockSummary& a, const BlockSummary& b) noexcept {
  return a.offset_ == b.offset_ && a.length_ == b.length_;
}

CombineResult combine(const BlockSummary* /*summaries*/, std::size_t /*count*/,
                      RereadRange /*reread*/, void* /*context*/) {
  CombineResult combined;
  combined.result = Error{"UsageError", "not yet combined", {}};
  return combined;
}

}  // namespace strcalc
