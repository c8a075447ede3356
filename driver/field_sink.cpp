/*
 * Feeds a text block by block into a streaming field sum. Without a header the fields are chosen
 * and the sum is started at construction. With one, blocks pile up until the header record is
 * whole, and its names then pick the fields. Results and errors land in the caller's OperandSums,
 * which must outlive the sink.
 */
#include "driver/field_sink.hpp"

#include <optional>
#include <utility>

namespace strcalc::driver {

FieldOptions libraryOptions(const FieldModeOptions& mode) {
  FieldOptions options;
  options.delimiter = mode.delimiter;
  options.header = mode.header;
  options.na = mode.na;
  options.decimalComma = mode.decimalComma;
  options.thousands = mode.thousands.value_or('\0');
  return options;
}

FieldSumResult fieldFailure(Error error) {
  FieldSumResult result;
  result.error = std::move(error);
  return result;
}

bool selectOperandFields(const FieldModeOptions& mode, const std::vector<std::string>* header,
                         std::string_view name, OperandSums& sums) {
  const std::optional<std::vector<std::size_t>> fields =
      selectFields(mode.items, header, name, sums.usageProblem);
  if (!fields) {
    return false;
  }
  sums.fields.clear();
  for (const std::size_t field : *fields) {
    // Selected numbers count from 1 and the sum's from 0, so 3 is stored as 2.
    sums.fields.push_back(field - 1);
  }
  return true;
}

FieldSink::FieldSink(const FieldModeOptions& mode, std::string_view name, OperandSums& sums)
    : mode_(mode), name_(name), sums_(sums) {
  if (!mode_.header) {
    started_ = selectOperandFields(mode_, nullptr, name_, sums_) && start();
  }
}

bool FieldSink::feed(std::string_view block) {
  if (started_) {
    return sum_->feed(block);
  }
  if (stopped_) {
    return false;
  }
  kept_.append(block);
  return startFromHeader(false);
}

void FieldSink::finish() {
  // The text may end before its header was found whole, so what was kept gets one last try.
  if (!started_ && !stopped_) {
    startFromHeader(true);
  }
  if (started_) {
    sums_.result = sum_->finish();
  }
}

bool FieldSink::start() {
  FieldOptions options = libraryOptions(mode_);
  options.fields = sums_.fields;
  sum_ = std::make_unique<FieldStreamSum>(options);
  started_ = true;
  return true;
}

bool FieldSink::startFromHeader(bool wholeText) {
  FieldHeader header = readHeader(kept_, libraryOptions(mode_), wholeText);
  if (!header.error.name.empty()) {
    sums_.result = fieldFailure(std::move(header.error));
    // Must follow the assignment above, which replaces the whole result.
    sums_.result.positionKnown = true;
    sums_.result.position = header.position;
    stopped_ = true;
    return false;
  }
  if (!header.complete && !wholeText) {
    return true;
  }
  sums_.header = std::move(header.names);
  if (!selectOperandFields(mode_, &sums_.header, name_, sums_)) {
    stopped_ = true;
    return false;
  }
  start();
  const std::string kept = std::move(kept_);
  kept_.clear();
  // The kept text goes in from its first byte, header record included, since the sum's options
  // carry the header setting too.
  return sum_->feed(kept);
}

}  // namespace strcalc::driver
