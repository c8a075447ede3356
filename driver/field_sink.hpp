// A field sum read in order (a pipe, standard input, a file read to its end)
// as a sink of blocks, with the selection of its fields by the names of the
// header as the text goes by: the program's and the Python module's.
#pragma once

#include <strcalc/field_sum.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/field_options.hpp"
#include "driver/input_text.hpp"

namespace strcalc::driver {

// The library's options for the field mode's (no fields selected yet).
FieldOptions libraryOptions(const FieldModeOptions& mode);

// A failed sum as the library says it, for an error that is not the text's
// (an IOError).
FieldSumResult fieldFailure(Error error);

// How one operand went: its sums, or its error; with --header, its header's
// names (all of them).
struct OperandSums {
  FieldSumResult result;
  std::vector<std::string> header;
  std::vector<std::size_t> fields;  // the selected fields, from 0
  std::string usageProblem;         // a selection that the header does not allow
};

// The selection for an operand whose header is `header` (nullptr without
// --header) into `sums.fields`; false, with sums.usageProblem set, when the
// header does not allow it.
bool selectOperandFields(const FieldModeOptions& mode, const std::vector<std::string>* header,
                         std::string_view name, OperandSums& sums);

// The streaming field sum as a sink of blocks. With --header it keeps the
// first blocks until the header's record is whole, reads the names in it,
// chooses the fields, and only then starts the sum on what it kept.
class FieldSink final : public BlockSink {
 public:
  FieldSink(const FieldModeOptions& mode, std::string_view name, OperandSums& sums);
  bool feed(std::string_view block) override;
  // The sums, once the text has ended.
  void finish();

 private:
  bool start();
  // Looks for the header in what is kept: false when the run stops here.
  bool startFromHeader(bool wholeText);

  const FieldModeOptions& mode_;
  std::string_view name_;
  OperandSums& sums_;
  std::unique_ptr<FieldStreamSum> sum_;
  std::string kept_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace strcalc::driver
