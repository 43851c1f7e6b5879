/*
 * Turns the text of a list into pulse indices, going line by line. Reading a path loads the whole
 * file into memory and hands it to the parser, which splits each line into fields and checks all
 * three, though it keeps just the index. Problems with the file or its lines come back in the
 * error text of the result, with no indices beside it.
 */
#include "flow/pulse_list.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dubrec {
namespace {

// The fields are views into the line, so they hold only while its text lives. Counting '\r' as
// blank lets lines ending in CR LF parse too.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  auto blank = [&](size_t k) { return line[k] == ' ' || line[k] == '\t' || line[k] == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && blank(i))
      ++i;
    size_t start = i;
    while (i < line.size() && !blank(i))
      ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Comparing the end refuses "12x", where from_chars would stop after 12; a sign or an overflowing
// number fails as well.
bool whole_number(std::string_view s, size_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// from_chars itself accepts "-1", "inf" and "nan", hence the sign test before it and isfinite
// after it.
bool amount(std::string_view s) {
  double v = 0;
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

}  // namespace

PulseList parse_pulse_list(std::string_view text, const std::string& name) {
  PulseList list;
  size_t number = 0;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // Without the npos case, npos + 1 would wrap to 0 and the last line would be read forever.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    ++number;
    if (!line.empty() && line[0] == '#') continue;
    std::vector<std::string_view> f = fields_of(line);
    if (f.empty()) continue;
    size_t index = 0;
    std::string why;
    if (f.size() != 3)
      why = "expected '<pulse index> <tape time in s> <uncertainty in TAP units>'";
    else if (!whole_number(f[0], index))
      why = "the pulse index wants a whole number from 0, not '" + std::string(f[0]) + "'";
    else if (!amount(f[1]) || !amount(f[2]))
      why = "the tape time and the uncertainty want numbers from 0";
    if (!why.empty()) {
      // One bad line voids the list, so a caller never gets half of it.
      list.indices.clear();
      list.error = name + ":" + std::to_string(number) + ": " + why;
      return list;
    }
    list.indices.push_back(index);
  }
  return list;
}

PulseList read_pulse_list(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    PulseList list;
    list.error = path + ": is a folder, not a list of pulses";
    return list;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    PulseList list;
    list.error = path + ": cannot open: " + std::strerror(errno);
    return list;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    PulseList list;
    list.error = path + ": cannot read it";
    return list;
  }
  return parse_pulse_list(text.str(), path);
}

}  // namespace dubrec
