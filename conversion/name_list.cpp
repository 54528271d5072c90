#include "conversion/name_list.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "conversion/text.h"

namespace dovurur {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the quoted value whose opening quote is at p, or `end` when it has
// no closing one.
const char* PastQuoted(const char* p, const char* end) {
  const char* close =
      static_cast<const char*>(std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1)));
  return close ? close + 1 : end;
}

// The code point of a numeric reference body ("#65" or "#x41"), if valid.
std::optional<unsigned long> NumericReference(const std::string& body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  bool hex = body[1] == 'x' || body[1] == 'X';
  std::size_t i = hex ? 2 : 1;
  if (i == body.size() || body.size() - i > 8) return std::nullopt;
  unsigned long value = 0;
  for (; i < body.size(); ++i) {
    char c = body[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

// Decodes the five named references and numeric ones; anything else stays.
std::string DecodeValue(const char* begin, const char* end) {
  // A zero byte ends a value, as it always has.
  const void* nul = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
  if (nul != nullptr) end = static_cast<const char*>(nul);
  std::string raw = SanitizeUtf8(begin, static_cast<std::size_t>(end - begin));
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '&') {
      // A reference is short: looking further for its ";" made a long run
      // of "&" quadratic.
      const std::size_t window = std::min<std::size_t>(12, raw.size() - i - 1);
      const std::size_t found = std::string_view(raw).substr(i + 1, window).find(';');
      const std::size_t semi = found == std::string_view::npos ? 0 : i + 1 + found;
      if (found != std::string_view::npos) {
        std::string body = raw.substr(i + 1, semi - i - 1);
        const char* named = nullptr;
        if (body == "lt")
          named = "<";
        else if (body == "gt")
          named = ">";
        else if (body == "amp")
          named = "&";
        else if (body == "quot")
          named = "\"";
        else if (body == "apos")
          named = "'";
        if (named != nullptr) {
          out += named;
          i = semi + 1;
          continue;
        }
        if (auto cp = NumericReference(body)) {
          AppendUtf8(out, static_cast<char32_t>(*cp));
          i = semi + 1;
          continue;
        }
      }
    }
    out += raw[i++];
  }
  return out;
}

struct TagNames {
  std::optional<std::string> name;
  std::optional<std::string> fileName;
};

// Reads the attributes of one tag, [p, end) being what follows its "<".
TagNames ReadTag(const char* p, const char* end) {
  TagNames tag;
  // The element's own name holds no attribute; a quote ends it early.
  while (p < end && !IsXmlSpace(*p)) {
    if (*p == '"' || *p == '\'') break;
    ++p;
  }
  while (p < end) {
    if (!IsXmlSpace(*p)) {
      // Something that does not follow white space is no attribute name.
      if (*p == '"' || *p == '\'') {
        p = PastQuoted(p, end);
      } else {
        ++p;
      }
      continue;
    }
    while (p < end && IsXmlSpace(*p)) ++p;
    const char* nameBegin = p;
    while (p < end && !IsXmlSpace(*p) && *p != '=' && *p != '"' && *p != '\'' && *p != '/') ++p;
    std::string attribute(nameBegin, p);
    const char* q = p;
    while (q < end && IsXmlSpace(*q)) ++q;
    if (q == end || *q != '=') continue;
    ++q;
    while (q < end && IsXmlSpace(*q)) ++q;
    if (q == end || (*q != '"' && *q != '\'')) {
      p = q;
      continue;
    }
    char quote = *q;
    const char* valueBegin = q + 1;
    const char* valueEnd = static_cast<const char*>(
        std::memchr(valueBegin, quote, static_cast<std::size_t>(end - valueBegin)));
    if (valueEnd == nullptr) valueEnd = end;
    if (attribute == "Name" && !tag.name) {
      tag.name = DecodeValue(valueBegin, valueEnd);
    } else if (attribute == "FileName" && !tag.fileName) {
      tag.fileName = DecodeValue(valueBegin, valueEnd);
    }
    p = valueEnd < end ? valueEnd + 1 : end;
  }
  return tag;
}

}  // namespace

std::vector<NamePair> ReadNameList(const char* data, std::size_t size) {
  std::vector<NamePair> pairs;
  std::optional<std::string> pending;
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    const char* open =
        static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (open == nullptr) break;
    if (end - open >= 4 && std::memcmp(open, "<!--", 4) == 0) {
      const char* q = open + 4;
      p = end;
      for (; end - q >= 3; ++q) {
        if (q[0] == '-' && q[1] == '-' && q[2] == '>') {
          p = q + 3;
          break;
        }
      }
      continue;
    }
    // The tag ends at the first ">" outside a quoted value.
    const char* q = open + 1;
    while (q < end && *q != '>') {
      if (*q == '"' || *q == '\'') {
        q = PastQuoted(q, end);
      } else {
        ++q;
      }
    }
    TagNames tag = ReadTag(open + 1, q);
    p = q < end ? q + 1 : end;
    if (tag.fileName) {
      if (tag.name) {
        pairs.push_back({std::move(*tag.fileName), std::move(*tag.name)});
      } else if (pending) {
        pairs.push_back({std::move(*tag.fileName), std::move(*pending)});
      }
      pending.reset();
    } else if (tag.name) {
      pending = std::move(tag.name);
    }
  }
  return pairs;
}

}  // namespace dovurur
