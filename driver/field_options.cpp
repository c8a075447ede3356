/*
 * Turns the text of a field list into the field numbers to sum, in two stages. parseFieldList cuts
 * the text into items and checks what can be judged without a header; selectFields then resolves
 * those items for one operand, against its header when there is one. The items are only read in
 * the second stage, so one parsed list can serve several operands with different headers. Both
 * stages stop at the first fault, returning nothing with its message in `problem`.
 */
#include "driver/field_options.hpp"

#include <algorithm>

namespace strcalc::driver {

// Appended piece by piece: g++ 12 misreads "'" + text + "'" as an overlapping
// copy.
std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  result.append(text);
  result += '\'';
  return result;
}

namespace {

// A field number: decimal digits only, leading zeros allowed. Nothing for
// any other text; `tooLarge` is set for one past kMaxFieldNumber.
std::optional<std::size_t> fieldNumber(std::string_view text, bool& tooLarge) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::size_t>(c - '0');
    // Holding the value at one past the limit keeps the next multiplication small, so a digit
    // string of any length cannot wrap around to a valid number.
    if (value > kMaxFieldNumber) {
      tooLarge = true;
      value = kMaxFieldNumber + 1;
    }
  }
  return value;
}

// The items of a list, cut at its unescaped commas, the escapes undone;
// `escaped` for one that had an escape, which makes it a name.
struct SplitItem {
  std::string text;
  // Tells `\2` from `2` once both texts read "2": the first can then only be a name.
  bool escaped = false;
};

std::vector<SplitItem> splitList(std::string_view list) {
  // Starting with one item keeps back() valid and makes n commas give n + 1 items: "2," yields "2"
  // and an empty item, which parseFieldList rejects.
  std::vector<SplitItem> items(1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    // A backslash that ends the list has nothing to escape and stays as an ordinary character.
    if (c == '\\' && i + 1 < list.size()) {
      items.back().text += list[++i];
      items.back().escaped = true;
    } else if (c == ',') {
      items.emplace_back();
    } else {
      items.back().text += c;
    }
  }
  return items;
}

}  // namespace

std::optional<std::vector<FieldItem>> parseFieldList(std::string_view list, std::string& problem) {
  if (list.empty()) {
    problem = "an empty list of fields (-f takes numbers such as 3, 2,4 or 2-4)";
    return std::nullopt;
  }
  std::vector<FieldItem> items;
  std::size_t selected = 0;
  for (SplitItem& split : splitList(list)) {
    FieldItem item;
    item.text = std::move(split.text);
    // This views item.text, so it must not be used after the item is moved into `items`.
    const std::string_view text = item.text;
    if (text.empty()) {
      problem = "an empty item in the list of fields " + quoted(list);
      return std::nullopt;
    }
    // Digits and at most one dash, as written: a number or a range. Anything
    // else is a name.
    const bool numeric = !split.escaped &&
                         text.find_first_not_of("0123456789-") == std::string_view::npos &&
                         std::count(text.begin(), text.end(), '-') <= 1;
    if (!numeric) {
      ++selected;
    } else {
      // "2-4" splits into "2" and "4"; "7" has no dash and serves as both ends; "-4" leaves `from`
      // empty, which reads as 1.
      const std::size_t dash = text.find('-');
      const std::string_view from = text.substr(0, dash);
      const std::string_view to = dash == std::string_view::npos ? from : text.substr(dash + 1);
      if (to.empty()) {
        problem = from.empty()
                      ? "invalid range with no endpoint: '-'"
                      : "a range open at its end, " + quoted(text) +
                            ", in the list of fields (name its last field: " + std::string(from) +
                            "-N)";
        return std::nullopt;
      }
      bool tooLarge = false;
      const std::size_t first = from.empty() ? 1 : fieldNumber(from, tooLarge).value_or(0);
      const std::size_t last = fieldNumber(to, tooLarge).value_or(0);
      // Tested before the order of the ends, since a number held at the limit would make
      // "2000000-5" look merely decreasing.
      if (tooLarge) {
        problem = "field number too large in " + quoted(text) + " (at most " +
                  std::to_string(kMaxFieldNumber) + ")";
        return std::nullopt;
      }
      if (first == 0 || last == 0) {
        problem = "fields are numbered from 1: " + quoted(text);
        return std::nullopt;
      }
      if (last < first) {
        problem = "invalid decreasing range " + quoted(text) + " in the list of fields";
        return std::nullopt;
      }
      item.first = first;
      item.last = last;
      // Cannot wrap, as last >= first here; "2-4" adds 3.
      selected += last - first + 1;
    }
    // Checked at each item, this also bounds how many numbers selectFields expands the ranges
    // into.
    if (selected > kMaxSelectedFields) {
      problem = "too many fields in the list (at most " + std::to_string(kMaxSelectedFields) + ")";
      return std::nullopt;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<std::vector<std::size_t>> selectFields(const std::vector<FieldItem>& items,
                                                     const std::vector<std::string>* header,
                                                     std::string_view operand,
                                                     std::string& problem) {
  const std::string inHeader = " in the header of " + std::string(operand);
  std::vector<std::size_t> fields;
  for (const FieldItem& item : items) {
    if (header != nullptr) {
      const auto found = std::find(header->begin(), header->end(), item.text);
      if (found != header->end()) {
        if (std::find(found + 1, header->end(), item.text) != header->end()) {
          problem = "the field name " + quoted(item.text) + " stands more than once" + inHeader;
          return std::nullopt;
        }
        fields.push_back(static_cast<std::size_t>(found - header->begin()) + 1);
        // A name wins over a number: with the header "2,x", the item "2" selects field 1.
        continue;
      }
    }
    if (item.first == 0) {
      problem = header != nullptr ? "no field named " + quoted(item.text) + inHeader
                                  : "a field name, " + quoted(item.text) +
                                        ", in the list of fields needs -H (--header)";
      return std::nullopt;
    }
    for (std::size_t field = item.first; field <= item.last; ++field) {
      fields.push_back(field);
    }
  }
  // Sorting a copy brings duplicates together and leaves `fields` in the order named: "3,1-3"
  // gives 3, 1, 2, 3, sorted 1, 2, 3, 3, so field 3 is reported.
  std::vector<std::size_t> sorted = fields;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end()) {
    problem = "field " + std::to_string(*twice) + " is selected more than once";
    return std::nullopt;
  }
  return fields;
}

}  // namespace strcalc::driver
