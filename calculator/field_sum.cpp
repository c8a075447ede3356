// The field sum of a text, whole or fed in parts, and the options' checks.
#include <strcalc/field_sum.hpp>

#include <utility>

#include "calculator/field_parser.hpp"
#include "calculator/field_sum_internals.hpp"

namespace strcalc {
namespace detail {

namespace {

// The longest `na` text: longer ones could not be told from a value's kept
// first bytes.
constexpr std::size_t kLongestNa = 200;

bool lineEndOrQuote(char byte) noexcept { return byte == '"' || byte == '\r' || byte == '\n'; }

}  // namespace

// A config comes back even for bad options: the complaint travels in `config.problem`, and callers
// test it before they trust the rest. Fields chosen by index are selected at once, while names are
// only stored in `wanted`, since their indices depend on a header not read yet.
FieldConfig configOf(const FieldOptions& options) {
  FieldConfig config;
  config.delimiter = options.delimiter;
  config.point = options.decimalComma ? ',' : '.';
  config.thousands = options.thousands;
  config.header = options.header;
  config.na = options.na;
  for (const std::string& na : options.na) {
    config.longestNa = std::max(config.longestNa, na.size());
  }
  config.problem = checkOptions(options);
  if (!options.fieldNames.empty()) {
    config.byName = true;
    config.wanted = options.fieldNames;
  } else {
    config.select(options.fields);
  }
  return config;
}

std::string shortRecordMessage(std::size_t has, std::size_t needed) {
  return "record has " + std::to_string(has) + (has == 1 ? " field, " : " fields, ") +
         std::to_string(needed) + " needed";
}

// Only value and overflow errors carry a position, as they belong to a place in the text; a usage
// error leaves `positionKnown` as it was constructed. With `kNone` the result has no error and no
// sums yet: finishText() fills those in.
FieldSumResult resultOf(const FieldConfig& config, Failure failure, const std::string& message,
                        const FieldPosition& position) {
  FieldSumResult result;
  switch (failure) {
    case Failure::kNone:
      break;
    case Failure::kValue:
      result.error = Error{"ValueError", message, {}};
      result.positionKnown = true;
      result.position = position;
      break;
    case Failure::kOverflow:
      result.error = Error{"OverflowError", message, {}};
      result.positionKnown = true;
      result.position = position;
      break;
    case Failure::kUsage:
      result.error = Error{"UsageError", message, {}};
      break;
  }
  static_cast<void>(config);
  return result;
}

std::vector<std::string> selectedNames(const FieldConfig& config,
                                       const std::vector<std::string>& header, std::size_t slots) {
  std::vector<std::string> names(slots);
  if (!config.header) {
    return {};
  }
  // A selected field beyond the header's end keeps an empty name instead of failing. With fields 2
  // and 0 and a header of `a,b`, the names are "" and "a", still one per slot.
  for (std::size_t slot = 0; slot < slots && slot < config.fields.size(); ++slot) {
    if (config.fields[slot] < header.size()) {
      names[slot] = header[config.fields[slot]];
    }
  }
  return names;
}

// By name, the count of wanted names stands in for the fields not resolved yet, so a fold can be
// sized before the header is read. Resolving gives one index per wanted name, which keeps the
// count the same.
std::size_t slotCount(const FieldConfig& config) {
  return config.byName ? config.wanted.size() : config.fields.size();
}

}  // namespace detail

using detail::FieldConfig;
using detail::FieldReader;
using detail::TextFold;

// Returns the first complaint found, or an empty text when the options can be used. The decimal
// point is derived here as in configOf(); the two must agree, or a delimiter could pass here and
// still clash with the point in use.
std::string checkOptions(const FieldOptions& options) {
  const char point = options.decimalComma ? ',' : '.';
  const char delimiter = options.delimiter;
  if (detail::lineEndOrQuote(delimiter)) {
    return "the delimiter cannot be a quote or a line end";
  }
  if (delimiter == point) {
    return options.decimalComma ? "the decimal comma needs another delimiter"
                                : "the delimiter cannot be the decimal point";
  }
  const char mark = options.thousands;
  // Zero stands for no thousands mark, so the checks on it are skipped.
  if (mark != 0) {
    if ((mark >= '0' && mark <= '9') || mark == '+' || mark == '-' ||
        detail::lineEndOrQuote(mark)) {
      return "the thousands mark cannot be a digit, a sign, a quote or a line end";
    }
    if (mark == point) {
      return "the thousands mark cannot be the decimal point";
    }
  }
  if (!options.fieldNames.empty()) {
    if (!options.fields.empty()) {
      return "fields are named both by index and by name";
    }
    if (!options.header) {
      return "fields named by name need a header";
    }
  }
  for (const std::string& na : options.na) {
    if (na.size() > detail::kLongestNa) {
      return "an na text is longer than 200 bytes";
    }
  }
  return {};
}

// Gives each wanted name its column in the order wanted: names `a,b,c` with `c,a` wanted give 2
// and 0. A name wanted twice gets the same index twice, while a wanted name that the header
// repeats is an error. Repeated header names that nobody wants go unnoticed.
std::string resolveFieldNames(const std::vector<std::string>& names,
                              const std::vector<std::string>& wanted,
                              std::vector<std::size_t>& indices) {
  std::vector<std::size_t> found;
  found.reserve(wanted.size());
  for (const std::string& name : wanted) {
    // One past the last index means not found yet, which also tells a first match from a second.
    std::size_t at = names.size();
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (names[k] == name) {
        if (at != names.size()) {
          return "field name \"" + name + "\" stands twice in the header";
        }
        at = k;
      }
    }
    if (at == names.size()) {
      return "no field named \"" + name + "\"";
    }
    found.push_back(at);
  }
  // Written only once every name is found, so the caller's indices are untouched on an error.
  indices = std::move(found);
  return {};
}

struct FieldStreamSum::State {
  // The members are initialized in the order they are declared: the fold takes its size from the
  // config, and the reader is built on both. Reordering the fields would use them before they
  // exist. Bad options fail the reader before any byte, so feed() refuses and finish() reports the
  // usage error.
  explicit State(const FieldOptions& options)
      : config(detail::configOf(options)), fold(detail::slotCount(config)), reader(config, fold) {
    if (!config.problem.empty()) {
      reader.failUsage(config.problem);
    }
  }
  FieldConfig config;
  TextFold fold;
  FieldReader<TextFold> reader;
  std::uint64_t fed = 0;
  bool finished = false;
};

FieldStreamSum::FieldStreamSum(const FieldOptions& options)
    : state_(std::make_unique<State>(options)) {}
FieldStreamSum::~FieldStreamSum() = default;
FieldStreamSum::FieldStreamSum(FieldStreamSum&& other) noexcept = default;
FieldStreamSum& FieldStreamSum::operator=(FieldStreamSum&& other) noexcept = default;

bool FieldStreamSum::feed(std::string_view part) {
  if (state_->reader.failed()) {
    return false;
  }
  // The whole part counts, even when the reader fails in the middle of it; parts offered after a
  // failure do not count.
  state_->fed += part.size();
  return state_->reader.feed(part.data(), part.size());
}

FieldSumResult FieldStreamSum::finish() {
  State& state = *state_;
  state.finished = true;
  return detail::finishText(state.config, state.fold, state.reader);
}

bool FieldStreamSum::failed() const noexcept { return state_->reader.failed(); }

std::uint64_t FieldStreamSum::bytesFed() const noexcept { return state_->fed; }

namespace detail {

// The order matters: ending the reader can itself fail on the last record, so failure is tested
// again after it, and the fold is flushed only for a good result, because `sums` alone lacks the
// units still held in `counts`.
FieldSumResult finishText(const FieldConfig& config, TextFold& fold,
                          FieldReader<TextFold>& reader) {
  if (!reader.failed()) {
    reader.finish();
  }
  if (!reader.failed() && config.byName && reader.headerPending()) {
    // No header at all: none of the names is there.
    reader.failUsage("no field named \"" + config.wanted.front() + "\"");
  }
  FieldSumResult result = resultOf(config, reader.failure(), reader.message(), reader.position());
  if (!result.ok()) {
    return result;
  }
  fold.flush();
  result.sums = fold.sums;
  result.records = fold.records;
  result.names = selectedNames(config, reader.headerNames(), fold.sums.size());
  return result;
}

}  // namespace detail

FieldSumResult sumFields(std::string_view text, const FieldOptions& options) {
  FieldStreamSum sum(options);
  // The returned bool can be ignored: a failure stays in the reader, and finish() turns it into
  // the result.
  sum.feed(text);
  return sum.finish();
}

FieldHeader readHeader(std::string_view start, const FieldOptions& options, bool wholeText) {
  // The selection is dropped so that a wanted name or index cannot make the header's own reading
  // fail.
  FieldOptions headerOnly = options;
  headerOnly.fields.clear();
  headerOnly.fieldNames.clear();
  headerOnly.header = true;
  FieldConfig config = detail::configOf(headerOnly);
  TextFold fold(0);
  FieldReader<TextFold> reader(config, fold);
  FieldHeader header;
  if (!config.problem.empty()) {
    header.error = Error{"UsageError", config.problem, {}};
    return header;
  }
  reader.stopAtHeader();
  reader.feed(start.data(), start.size());
  // A header without a line end is complete only if the text ends there. Otherwise it stays
  // pending and `complete` is not set, which tells the caller to try again with a longer start.
  if (!reader.failed() && reader.headerPending() && wholeText) {
    reader.finish();
  }
  if (reader.failed()) {
    header.error = Error{"ValueError", reader.message(), {}};
    header.position = reader.position();
    header.complete = true;
    return header;
  }
  if (!reader.headerPending() || wholeText) {
    header.complete = true;
    header.names = reader.headerNames();
  }
  return header;
}

}  // namespace strcalc
