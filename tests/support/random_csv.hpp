// Random CSV texts of every shape the field sums take and refuse, for the
// tests that compare the ways of summing fields with one another.
#pragma once

#include <strcalc/field_sum.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace strcalc::testing {

// The text is built to suit `options`, so the two belong together: reading it under other options
// changes what its fields mean.
struct RandomCsv {
  std::string text;
  FieldOptions options;
};

// One engine feeds every choice, so a text depends on the seed and on how many came before it.
// Adding, removing or reordering a draw changes all that follows.
class CsvMaker {
 public:
  explicit CsvMaker(std::uint32_t seed) : random_(seed) {}

  RandomCsv make() {
    RandomCsv csv;
    FieldOptions& options = csv.options;
    const int form = pick(6);
    if (form == 1) {
      options.delimiter = '\t';
    } else if (form == 2) {
      options.delimiter = ';';
      options.decimalComma = true;
      options.thousands = pick(2) == 0 ? '.' : ' ';
    } else if (form == 3) {
      options.thousands = ',';
    }
    // The helpers below read these copies, so they must be set before the first field is made.
    point_ = options.decimalComma ? ',' : '.';
    mark_ = options.thousands;
    delimiter_ = options.delimiter;
    const int width = 1 + pick(4);
    // Columns lie below `width`, so a full record has them all. The second may repeat the first.
    options.fields = {static_cast<std::size_t>(pick(width))};
    if (pick(2) == 0) {
      options.fields.push_back(static_cast<std::size_t>(pick(width)));
    }
    options.header = pick(3) == 0;
    if (pick(2) == 0) {
      options.na = {"NA", "-"};
    }
    if (pick(4) == 0) {
      csv.text += "\xef\xbb\xbf";
    }
    // Drawn once per text: fractions have up to 18 digits in a quarter of the texts and up to 3 in
    // the others.
    scaleTop_ = pick(4) == 0 ? 19 : 4;
    huge_ = pick(5) == 0;
    // Zero records is possible and leaves a text that is empty but for a byte order mark or an
    // open quote.
    const int records = pick(10);
    for (int r = 0; r < records; ++r) {
      if (pick(8) == 0) {
        csv.text += pick(2) == 0 ? "\n" : "\r\n";
      }
      int fields = width;
      if (pick(30) == 0) {
        fields = 1 + pick(width);  // perhaps a short record
      }
      for (int f = 0; f < fields; ++f) {
        if (f > 0) {
          csv.text += delimiter_;
        }
        const bool selected = std::find(options.fields.begin(), options.fields.end(),
                                        static_cast<std::size_t>(f)) != options.fields.end();
        // In a header record even the selected columns get a name-like text, not a number.
        csv.text += selected && !(options.header && r == 0) ? value() : other();
      }
      // The last record goes without its line break half the time.
      if (r + 1 < records || pick(2) == 0) {
        csv.text += pick(3) == 0 ? "\r\n" : "\n";
      }
    }
    if (pick(40) == 0) {
      csv.text += "\"open";  // a quote never closed
    }
    return csv;
  }

 private:
  // `n` must be positive. The standard fixes this engine's output, unlike that of its
  // distributions, so a seed gives the same texts on every platform.
  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

  std::string digits(int count, bool leading) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      text += static_cast<char>('0' + (k == 0 && !leading ? 1 + pick(9) : pick(10)));
    }
    return text;
  }

  std::string grouped(const std::string& integer) {
    if (mark_ == 0 || pick(2) == 0 || integer.size() < 4) {
      return integer;
    }
    std::string text;
    // A remainder of 0 becomes a full group of 3, or the text would begin with a mark: 7 digits
    // give 1,234,567 and 6 give 123,456.
    const std::size_t first = integer.size() % 3 == 0 ? 3 : integer.size() % 3;
    text = integer.substr(0, first);
    for (std::size_t at = first; at < integer.size(); at += 3) {
      text += mark_;
      text += integer.substr(at, 3);
    }
    return text;
  }

  std::string number() {
    std::string text;
    const int sign = pick(4);
    text += sign == 0 ? "-" : sign == 1 ? "+" : "";
    // 30 to 38 digits in a third of a huge text's numbers, otherwise 0 to 7. None leaves a number
    // such as ".5".
    const int intDigits = huge_ && pick(3) == 0 ? 30 + pick(9) : pick(8);
    const int scale = pick(3) == 0 ? 0 : pick(scaleTop_);
    std::string integer = intDigits == 0 ? "" : digits(intDigits, pick(6) == 0);
    if (integer.empty() && scale == 0) {
      integer = "0";
    }
    text += grouped(integer);
    // Without decimals, one number in ten still ends in a bare point, as "5.".
    if (scale > 0 || pick(10) == 0) {
      text += point_;
      text += digits(scale, true);
    }
    if (text == "-" || text == "+" || text == "." || text == ",") {
      text += "1";
    }
    return text;
  }

  std::string value() {
    const int kind = pick(40);
    std::string text;
    if (kind == 0) {
      text = "";
    } else if (kind == 1) {
      text = "NA";
    } else if (kind == 2) {
      text = "1x";  // invalid
    } else if (kind == 3) {
      text = " 5";  // blanks around
    } else {
      text = number();
    }
    // Grouping can put the delimiter itself into a number, which unquoted would split into two
    // fields.
    const bool needsQuotes = text.find(delimiter_) != std::string::npos;
    if (needsQuotes || pick(5) == 0) {
      return "\"" + text + "\"";
    }
    return text;
  }

  std::string other() {
    // The quotes are the point of these texts.
    // NOLINTBEGIN(modernize-raw-string-literal)
    static const char* const kTexts[] = {
        "abc",  "",     "\"x,y\"", "\"say \"\"hi\"\"\"", "\"two\nlines\"", "\"a\r\nb\"",
        "name", "\"\"", "q\"uote", "\"closed\"x"};
    // NOLINTEND(modernize-raw-string-literal)
    const int kind = pick(10);
    // The last two are errors: kept rare.
    if (kind >= 8 && pick(8) != 0) {
      return "plain";
    }
    std::string text = kTexts[kind];
    // The quoted "x,y" must hold the delimiter in use, so it becomes "x;y" under a semicolon.
    for (char& byte : text) {
      if (byte == ',') {
        byte = delimiter_;
      }
    }
    return text;
  }

  std::mt19937 random_;
  char point_ = '.';
  char mark_ = 0;
  char delimiter_ = ',';
  int scaleTop_ = 4;
  bool huge_ = false;
};

}  // namespace strcalc::testing
