// The options of the program's field mode, `strcalc -f LIST [OPTION]...
// OPERAND...`: which fields of each record are summed, how records are cut
// into fields and how their values read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strcalc::driver {

// One item of -f's list as written: a field number, a range of them, or
// (with --header) a name. An item that is a number or a range has `first`
// and `last` set; with --header it still names a field of the header when
// the header has a field of that very name.
struct FieldItem {
  std::string text;       // the item with its escapes (\, and \\) undone
  std::size_t first = 0;  // 0: not a number nor a range
  std::size_t last = 0;
};

struct FieldModeOptions {
  bool on = false;  // -f was given
  std::vector<FieldItem> items;
  char delimiter = ',';
  bool header = false;
  std::vector<std::string> na;  // the texts that count as an empty field
  bool decimalComma = false;
  std::optional<char> thousands;
};

// `text` between single quotes, as usage errors show an option's argument
// or an item of the list.
std::string quoted(std::string_view text);

// The largest field number, and the most fields that one list selects.
inline constexpr std::size_t kMaxFieldNumber = std::size_t{1} << 20;
inline constexpr std::size_t kMaxSelectedFields = std::size_t{1} << 16;

// Reads -f's LIST: items separated by commas, each `N`, `N-M` (N to M) or
// `-M` (1 to M), or a name, in which a comma or a backslash is written
// after a backslash. Returns nothing and sets `problem` (a usage error's
// text) for an empty list or item, a field 0, a decreasing range, a range
// open at its end, or a list that selects more than kMaxSelectedFields.
std::optional<std::vector<FieldItem>> parseFieldList(std::string_view list, std::string& problem);

// The field numbers (from 1) that the items select, in the order named,
// ranges in increasing order: each item a name of `header` (when given)
// first, then a number. Returns nothing and sets `problem` for an item that
// is neither, a name that stands more than once in the header (the header
// of `operand`, as messages name it), and a field selected twice.
std::optional<std::vector<std::size_t>> selectFields(const std::vector<FieldItem>& items,
                                                     const std::vector<std::string>* header,
                                                     std::string_view operand,
                                                     std::string& problem);

}  // namespace strcalc::driver
