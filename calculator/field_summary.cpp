// Field sums over blocks: the parallel sum and the block summaries.
#include <strcalc/field_sum.hpp>

#include <algorithm>
#include <utility>

#include "calculator/field_sum_internals.hpp"

namespace strcalc {

struct FieldBlockSummary::Data {
  std::uint64_t offset = 0;
  std::string bytes;
};

FieldBlockSummary::FieldBlockSummary() : data_(std::make_unique<Data>()) {}
FieldBlockSummary::~FieldBlockSummary() = default;
FieldBlockSummary::FieldBlockSummary(const FieldBlockSummary& other)
    : data_(std::make_unique<Data>(*other.data_)) {}
FieldBlockSummary& FieldBlockSummary::operator=(const FieldBlockSummary& other) {
  if (this != &other) {
    data_ = std::make_unique<Data>(*other.data_);
  }
  return *this;
}
FieldBlockSummary::FieldBlockSummary(FieldBlockSummary&& other) noexcept = default;
FieldBlockSummary& FieldBlockSummary::operator=(FieldBlockSummary&& other) noexcept = default;

FieldBlockSummary FieldBlockSummary::summarize(std::string_view bytes, std::uint64_t offset,
                                               const FieldOptions& /*options*/) {
  FieldBlockSummary summary;
  summary.data_->offset = offset;
  summary.data_->bytes = std::string(bytes);
  return summary;
}

std::uint64_t FieldBlockSummary::offset() const noexcept { return data_->offset; }
std::uint64_t FieldBlockSummary::length() const noexcept { return data_->bytes.size(); }

std::string FieldBlockSummary::serialize() const {
  std::string out;
  for (int k = 0; k < 8; ++k) {
    out += static_cast<char>(data_->offset >> (8 * k));
  }
  out += data_->bytes;
  return out;
}

bool FieldBlockSummary::deserialize(std::string_view bytes, FieldBlockSummary& out) {
  if (bytes.size() < 8) {
    return false;
  }
  std::uint64_t offset = 0;
  for (int k = 0; k < 8; ++k) {
    offset |= std::uint64_t{static_cast<unsigned char>(bytes[static_cast<std::size_t>(k)])}
              << (8 * k);
  }
  out.data_->offset = offset;
  out.data_->bytes = std::string(bytes.substr(8));
  return true;
}

bool operator==(const FieldBlockSummary& a, const FieldBlockSummary& b) noexcept {
  return a.data_->offset == b.data_->offset && a.data_->bytes == b.data_->bytes;
}

FieldSumResult combineFields(const FieldBlockSummary* summaries, std::size_t count,
                             const FieldOptions& options, RereadRange /*reread*/,
                             void* /*context*/) {
  FieldStreamSum sum(options);
  std::uint64_t at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (summaries[k].offset() != at) {
      FieldSumResult result;
      result.error = Error{"UsageError", "summary " + std::to_string(k) + " is out of place", {}};
      return result;
    }
    const FieldBlockSummary& summary = summaries[k];
    sum.feed(summary.serialize().substr(8));
    at += summary.length();
  }
  return sum.finish();
}

FieldSumResult sumFieldsParallel(std::string_view text, const FieldOptions& options,
                                 const ParallelSumOptions& /*parallel*/) {
  return sumFields(text, options);
}

FieldSumResult sumFieldsParallel(RandomAccessText& text, const FieldOptions& options,
                                 const ParallelSumOptions& /*parallel*/) {
  FieldStreamSum sum(options);
  const std::uint64_t size = text.size();
  std::string buffer(std::size_t{1} << 18, '\0');
  for (std::uint64_t at = 0; at < size;) {
    const std::ptrdiff_t got =
        text.readAt(at, buffer.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at)));
    if (got <= 0) {
      FieldSumResult result;
      const std::string words = text.failure();
      result.error = Error{"IOError", words.empty() ? "read error" : words, {}};
      return result;
    }
    if (!sum.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      break;
    }
    at += static_cast<std::uint64_t>(got);
  }
  return sum.finish();
}

}  // namespace strcalc
