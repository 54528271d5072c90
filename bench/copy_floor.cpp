// The pipeline's limit on this machine: maps a package, finds its records
// with memchr as the converter does, and writes each record's raw Base64
// text (not decoded) into the folder through a reused 1 MiB buffer.
//
//   copy_floor PACKAGE FOLDER
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "conversion/posix_handles.h"

namespace {

// Each record opens with this marker; the record's name follows it inside double quotes.
constexpr char kMarker[] = "<file filename=";
constexpr std::size_t kMarkerSize = sizeof(kMarker) - 1;
constexpr char kEndTag[] = "</file>";
constexpr std::size_t kEndTagSize = sizeof(kEndTag) - 1;
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Checks the room left before comparing, so a marker cut off at the mapping's end never reads past
// `end`.
bool StartsWith(const char* p, const char* end, const char* what, std::size_t size) {
  return static_cast<std::size_t>(end - p) >= size && std::memcmp(p, what, size) == 0;
}

// Jumps from one '<' to the next with memchr and resumes one byte past a miss; returns nullptr
// when no match is left.
const char* Find(const char* p, const char* end, const char* what, std::size_t size) {
  while (p < end) {
    const char* lt =
        static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (lt == nullptr) return nullptr;
    if (StartsWith(lt, end, what, size)) return lt;
    p = lt + 1;
  }
  return nullptr;
}

// A text ends at its end tag or at the next marker, whichever comes first.
const char* TextEnd(const char* p, const char* end) {
  while (p < end) {
    const char* lt =
        static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    // With no '<' left, the text runs to the end of the mapping.
    if (lt == nullptr) return end;
    if (StartsWith(lt, end, kEndTag, kEndTagSize) || StartsWith(lt, end, kMarker, kMarkerSize))
      return lt;
    p = lt + 1;
  }
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_floor PACKAGE FOLDER\n");
    return 2;
  }
  std::string folder = argv[2];
  // Makes each prefix that ends before a '/', then the whole path; for "a/b" that is mkdir "a",
  // then "a/b". Errors such as an existing folder are ignored.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0777);
  }
  folder += '/';
  int fd = ::open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  // An empty package is not mapped: data stays null and end equals data, so Find returns nullptr
  // at once and no record is written.
  const char* data = static_cast<const char*>(
      size != 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr);
  if (data == MAP_FAILED) {
    std::perror(argv[1]);
    return 1;
  }
  ::madvise(const_cast<char*>(data), size, MADV_SEQUENTIAL);
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  const char* end = data + size;
  int failures = 0;
  for (const char* m = Find(data, end, kMarker, kMarkerSize); m != nullptr;) {
    // Skips the quote that opens the name; the min keeps a marker at the very end inside the
    // mapping.
    const char* name = std::min(m + kMarkerSize + 1, end);
    const char* quote =
        static_cast<const char*>(std::memchr(name, '"', static_cast<std::size_t>(end - name)));
    if (quote == nullptr) quote = end;
    // Skips the closing quote and the '>' after it.
    const char* text = std::min(quote + 2, end);
    const char* textEnd = TextEnd(text, end);
    int out =
        ::open((folder + std::string(name, quote)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok = out >= 0;
    // Copies through the one buffer; a text of 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5 MiB,
    // stopping at the first failed write.
    for (const char* p = text; ok && p < textEnd; p += kChunk) {
      std::size_t n = std::min(kChunk, static_cast<std::size_t>(textEnd - p));
      std::memcpy(buffer.get(), p, n);
      ok = dovurur::posix::WriteAll(out, buffer.get(), n);
    }
    // A failed close counts the record as not written too.
    if (out >= 0 && ::close(out) != 0) ok = false;
    if (!ok) ++failures;
    // Searching from textEnd finds a marker that cut the previous text short.
    m = Find(textEnd, end, kMarker, kMarkerSize);
  }
  if (failures != 0) std::fprintf(stderr, "copy_floor: %d records not written\n", failures);
  return failures == 0 ? 0 : 1;
}
