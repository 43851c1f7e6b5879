/*
 * Turns the text of an uncertain-pulse list into records, or into one error that names the line at
 * fault. Reading a file only loads its bytes and hands them to the parser, with the path as the
 * name for errors. The parser cuts off one line at a time, splits it into fields and converts
 * these strictly. The first bad line ends the parse, so a caller checks the error before using the
 * pulses.
 */
#include "realtime/uncertain_list.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace dubrec::realtime {
namespace {

// '\r' counts as blank, so a CRLF line gives the same fields as an LF one.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i]))
      ++i;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i]))
      ++i;
    // Trailing blanks leave i at start, so they add no empty field.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

template <typename T>
bool whole(std::string_view text, T& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops quietly at the first character it can't use: for an index, "1.5" gives 1 with
  // the end at the '.', which this refuses.
  return error == std::errc() && end == text.data() + text.size();
}

// A finite decimal number, not below 0, without a sign.
bool amount(std::string_view text, double& out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars also reads "inf" and "nan" as doubles, hence the isfinite test.
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

}  // namespace

UncertainList parse_uncertain_list(std::string_view text, const std::string& name) {
  UncertainList list;
  std::unordered_map<size_t, size_t> line_of_index;
  size_t line_number = 0;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // With no newline left, eol + 1 would wrap to 0 and the same text would come round for ever.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    ++line_number;
    if (!line.empty() && line[0] == '#') continue;
    std::vector<std::string_view> f = fields_of(line);
    if (f.empty()) continue;
    // Drops the pulses already read, so an error never comes with half a list.
    auto bad = [&](const std::string& why) {
      list.pulses.clear();
      list.error = name + ":" + std::to_string(line_number) + ": " + why;
      return list;
    };
    if (f.size() != 3)
      return bad("expected '<pulse index> <tape time in s> <uncertainty in TAP units>', not '" +
                 std::string(line) + "'");
    UncertainPulse p;
    if (!whole(f[0], p.index))
      return bad("the pulse index wants a whole number from 0, not '" + std::string(f[0]) + "'");
    if (!amount(f[1], p.tape_time_s))
      return bad("the tape time wants a number of seconds from 0, not '" + std::string(f[1]) + "'");
    if (!amount(f[2], p.uncertainty_units))
      return bad("the uncertainty wants a number of TAP units from 0, not '" + std::string(f[2]) +
                 "'");
    // emplace keeps the entry already there, so on a duplicate it->second is the line of the first
    // listing.
    auto [it, fresh] = line_of_index.emplace(p.index, line_number);
    if (!fresh)
      return bad("pulse " + std::to_string(p.index) + " is listed already, on line " +
                 std::to_string(it->second));
    list.pulses.push_back(p);
  }
  return list;
}

UncertainList read_uncertain_list(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    UncertainList list;
    list.error = path + ": cannot open: " + std::strerror(errno);
    return list;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    UncertainList list;
    list.error = path + ": read error";
    return list;
  }
  return parse_uncertain_list(text.str(), path);
}

}  // namespace dubrec::realtime
