// Code-page text through iconv, for the seams of systems that have it.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "conversion/file_system.h"
#include "conversion/text.h"

namespace dovurur::fs {

namespace {

std::string IconvName(unsigned codePage) {
  switch (codePage) {
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 50220:
      return "ISO-2022-JP";
    case 51932:
      return "EUC-JP";
    case 51949:
      return "EUC-KR";
    case 54936:
      return "GB18030";
    case 950:
      return "BIG5";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

// musl's iconv (the web build's) knows code page 936 only as GBK.
iconv_t OpenToUtf8(unsigned codePage) {
  iconv_t cd = ::iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1) && codePage == 936) cd = ::iconv_open("UTF-8", "GBK");
  return cd;
}

// The converter of the code page converted last, kept for the next name:
// opening one costs more than converting a name. One per thread.
class Converter {
 public:
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { Close(); }

  // Null when iconv has no such code page.
  iconv_t For(unsigned codePage) {
    if (codePage != codePage_ || cd_ == kNone) {
      Close();
      cd_ = OpenToUtf8(codePage);
      codePage_ = codePage;
    } else {
      // Back to the initial shift state, as a new one starts.
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return cd_ == kNone ? nullptr : cd_;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  void Close() {
    if (cd_ != kNone) ::iconv_close(cd_);
    cd_ = kNone;
  }
  unsigned codePage_ = 0;
  iconv_t cd_ = kNone;
};

}  // namespace

unsigned SystemDefaultCodePage() { return 936; }

bool SystemCodePageSupported(unsigned codePage) {
  if (codePage == 65001) return true;
  if (codePage == 0) return false;
  iconv_t cd = OpenToUtf8(codePage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

std::string SystemCodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size) {
  if (SameInCodePage(codePage, bytes, size)) return {bytes, size};
  if (codePage == 65001) return SanitizeUtf8(bytes, size);
  thread_local Converter converter;
  iconv_t cd = converter.For(codePage);
  if (cd == nullptr) return SanitizeUtf8(bytes, size);
  std::string out;
  char buffer[1024];
  // What the converter still holds: code page 1258 keeps a letter back
  // until it knows no combining mark follows.
  const auto flush = [&] {
    char* o = buffer;
    std::size_t room = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &o, &room);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  };
  char* in = const_cast<char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    char* o = buffer;
    std::size_t room = sizeof buffer;
    std::size_t rc = ::iconv(cd, &in, &left, &o, &room);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (rc == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or cut sequence: one replacement character, then go on.
      flush();
      out += "\xEF\xBF\xBD";
      ++in;
      --left;
    }
  }
  flush();
  return out;
}

}  // namespace dovurur::fs
