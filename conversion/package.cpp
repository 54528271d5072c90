#include "conversion/package.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "conversion/find_byte.h"

namespace dovurur {
namespace {

bool StartsWith(const char* p, const char* end, const char* what, std::size_t size) {
  return static_cast<std::size_t>(end - p) >= size && std::memcmp(p, what, size) == 0;
}

// Whether the bytes from `from` to `end` end with a marker cut short.
bool EndsInsideMarker(const char* from, const char* end) {
  const auto size = static_cast<std::size_t>(end - from);
  for (std::size_t n = size < kMarkerSize ? size : kMarkerSize - 1; n > 0; --n) {
    if (std::memcmp(end - n, kMarker, n) == 0) return true;
  }
  return false;
}

}  // namespace

PackageReader::PackageReader(const char* data, std::size_t size)
    : cur_(data), end_(data + size), eof_(true) {}

PackageReader::PackageReader(fs::InputFile& file, std::size_t window)
    : file_(&file),
      window_(new (std::nothrow) char[window]),
      capacity_(window),
      cur_(window_.get()),
      end_(window_.get()),
      eof_(false) {
  if (!window_) {
    error_ = fs::Errors::kNoMemory;
    eof_ = true;
  }
  file.WorkAhead(this);
}

PackageReader::~PackageReader() {
  // The work ahead is this reader's: none may run once it is gone.
  if (file_ != nullptr) file_->WorkAhead(nullptr);
}

// A piece's "<" are listed up to this many: a package holds two a record,
// and a piece of a hostile one is searched as it comes.
constexpr std::size_t kMostLt = 16384;

struct PackageReader::Notes final : fs::PieceNotes {
  struct Text {
    std::size_t at;    // in the piece
    std::size_t size;  // of text
    std::size_t from;  // in `bytes`
    std::size_t made;
    Base64Flaws flaws;
  };
  bool listed = false;                     // every "<" is in `lt`
  std::vector<std::uint32_t> lt;           // where "<" stands, in order
  std::vector<Text> texts;                 // those whole in the piece, in order
  std::unique_ptr<unsigned char[]> bytes;  // what they decode to
  std::size_t capacity = 0;
};

std::unique_ptr<fs::PieceNotes> PackageReader::NewNotes() const {
  return std::unique_ptr<fs::PieceNotes>(new (std::nothrow) Notes);
}

// Runs on the file's thread, on the piece's bytes alone. A text noted is
// taken only where the run finds one with the same bytes (Ahead), so
// these notes need not read the package as Find does, only decode
// faithfully what they take for a text.
void PackageReader::Note(const char* bytes, std::size_t size, fs::PieceNotes& out) const {
  auto& notes = static_cast<Notes&>(out);
  notes.listed = false;
  notes.lt.clear();
  notes.texts.clear();
  const char* end = bytes + size;
  for (const char* p = bytes;;) {
    const char* lt = FindByte(p, '<', static_cast<std::size_t>(end - p));
    if (lt == nullptr) break;
    if (notes.lt.size() == kMostLt) return;
    notes.lt.push_back(static_cast<std::uint32_t>(lt - bytes));
    p = lt + 1;
  }
  notes.listed = true;
  const std::size_t room = Base64DecodeRoom(size);
  if (notes.capacity < room) {
    notes.bytes.reset(new (std::nothrow) unsigned char[room]);
    notes.capacity = notes.bytes ? room : 0;
  }
  std::size_t made = 0;
  const std::vector<std::uint32_t>& lts = notes.lt;
  for (std::size_t i = 0; i < lts.size(); ++i) {
    const char* m = bytes + lts[i];
    if (static_cast<std::size_t>(end - m) < kMarkerSize) break;
    if (std::memcmp(m, kMarker, kMarkerSize) != 0) continue;
    // Past the byte after the marker, the name to its quote, and the byte
    // after that.
    const char* name = m + kMarkerSize + 1;
    if (name >= end) break;
    const void* quote = std::memchr(name, '"', static_cast<std::size_t>(end - name));
    if (quote == nullptr) break;
    const char* text = static_cast<const char*>(quote) + 2;
    if (text >= end) break;
    // Up to the first end tag or marker, told with as many bytes as the
    // run takes to tell one.
    std::size_t j = i + 1;
    while (j < lts.size() && bytes + lts[j] < text) ++j;
    const char* textEnd = nullptr;
    for (; j < lts.size(); ++j) {
      const char* lt = bytes + lts[j];
      if (static_cast<std::size_t>(end - lt) < kMarkerSize) break;
      if (StartsWith(lt, end, kEndTag, kEndTagSize) || StartsWith(lt, end, kMarker, kMarkerSize)) {
        textEnd = lt;
        break;
      }
    }
    if (textEnd == nullptr) break;
    const auto textSize = static_cast<std::size_t>(textEnd - text);
    if (notes.capacity - made < Base64DecodeRoom(textSize)) break;
    Base64Decoder decoder(text, textSize);
    const std::size_t from = made;
    while (std::size_t n = decoder.Read(notes.bytes.get() + made, notes.capacity - made)) made += n;
    notes.texts.push_back({static_cast<std::size_t>(text - bytes),
                           textSize,
                           from,
                           made - from,
                           {decoder.Foreign(), decoder.CutGroup()}});
    i = j - 1;  // the end tag or marker is looked at next
  }
}

// The first "<" from `from` to end_, or null: from the notes on the
// window, where it has some.
const char* PackageReader::FindLt(const char* from) {
  if (notes_ == nullptr) return FindByte(from, '<', static_cast<std::size_t>(end_ - from));
  const std::vector<std::uint32_t>& lts = notes_->lt;
  const auto offset = static_cast<std::uint32_t>(from - lentBase_);
  while (nextLt_ < lts.size() && lts[nextLt_] < offset) ++nextLt_;
  return nextLt_ < lts.size() ? lentBase_ + lts[nextLt_] : nullptr;
}

bool PackageReader::Ahead(const char* text, std::size_t size, DecodedText& out) {
  if (notes_ == nullptr || text < lentBase_) return false;
  const std::vector<Notes::Text>& texts = notes_->texts;
  const auto at = static_cast<std::size_t>(text - lentBase_);
  while (nextText_ < texts.size() && texts[nextText_].at < at) ++nextText_;
  if (nextText_ == texts.size() || texts[nextText_].at != at || texts[nextText_].size != size)
    return false;
  const Notes::Text& t = texts[nextText_];
  out = {notes_->bytes.get() + t.from, t.made, t.flaws};
  return true;
}

bool PackageReader::Start() {
  if (!eof_ && cur_ == end_) {
    const char* keep = end_;
    Fill(keep);
    cur_ = keep;
  }
  return error_ == 0;
}

// Moves what is kept to the window's start and reads the next piece after
// it; a file that lends its pieces is read in place while nothing is kept.
// Every pointer into the window but `keep` (and cur_, which must not lie
// before it) is stale afterwards.
void PackageReader::Fill(const char*& keep) {
  const auto kept = static_cast<std::size_t>(end_ - keep);
  notes_ = nullptr;
  if (kept == 0 && file_->Lends()) {
    const char* data = nullptr;
    std::size_t got = 0;
    if (const fs::Error error = file_->Lend(data, got)) {
      error_ = error;
      got = 0;
    }
    if (got == 0) {
      eof_ = true;
      cur_ = keep = end_ = window_.get();
      return;
    }
    cur_ = keep = data;
    end_ = data + got;
    notes_ = static_cast<const Notes*>(file_->Notes());
    if (notes_ != nullptr && !notes_->listed) notes_ = nullptr;
    lentBase_ = data;
    nextLt_ = nextText_ = 0;
    return;
  }
  if (kept >= capacity_) {
    // Never with the few bytes a marker's look needs; a window too small
    // for them grows.
    const std::size_t capacity = kept > capacity_ ? kept * 2 : capacity_ * 2;
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
    if (!bigger) {
      error_ = fs::Errors::kNoMemory;
      eof_ = true;
      return;
    }
    std::memcpy(bigger.get(), keep, kept);
    window_ = std::move(bigger);
    capacity_ = capacity;
  } else if (kept != 0 && keep != window_.get()) {
    std::memmove(window_.get(), keep, kept);
  }
  char* window = window_.get();
  cur_ = window + (cur_ > keep ? cur_ - keep : 0);
  keep = window;
  std::size_t got = 0;
  if (const fs::Error error = file_->Read(window + kept, capacity_ - kept, got)) {
    error_ = error;
    eof_ = true;
    got = 0;
  }
  end_ = window + kept + got;
  if (got == 0) eof_ = true;
}

// At least `bytes` from `from` (moved with the window), or all there are.
std::size_t PackageReader::Ensure(const char*& from, std::size_t bytes) {
  while (static_cast<std::size_t>(end_ - from) < bytes && !eof_) Fill(from);
  return static_cast<std::size_t>(end_ - from);
}

// The next marker from cur_ with the bytes after it that show it whole.
const char* PackageReader::FindMarker() {
  const char* from = cur_;
  for (;;) {
    const char* lt = FindLt(from);
    if (lt == nullptr) {
      if (eof_) {
        if (error_ == 0) endedInsideMarker_ = EndsInsideMarker(cur_, end_);
        cur_ = end_;
        return nullptr;
      }
      // Nothing here begins a marker, nor the end of one cut short.
      cur_ = from = end_;
      Fill(from);
      continue;
    }
    if (static_cast<std::size_t>(end_ - lt) < kMarkerSize && !eof_) {
      cur_ = lt;
      Fill(lt);
      from = lt;
      continue;
    }
    if (StartsWith(lt, end_, kMarker, kMarkerSize)) return lt;
    from = lt + 1;
  }
}

bool PackageReader::HasRecord() {
  if (!peeked_) {
    peekedRecord_ = Find(peek_);
    peeked_ = true;
  }
  return peekedRecord_;
}

bool PackageReader::Next(RecordHead& head) {
  if (!peeked_) return Find(head);
  peeked_ = false;
  head = peek_;
  return peekedRecord_;
}

bool PackageReader::Find(RecordHead& head) {
  if (inText_) {
    const char* piece;
    std::size_t size;
    bool last = false;
    while (!last && Text(piece, size, last)) {
    }
  }
  while (error_ == 0 && !(cur_ == end_ && eof_)) {
    const char* m = FindMarker();
    if (m == nullptr) return false;
    // Past the marker and the byte after it.
    cur_ = m;
    const bool past = Ensure(m, kMarkerSize + 2) > kMarkerSize;
    if (error_ != 0) return false;
    const char* n = past ? m + kMarkerSize + 1 : end_;
    if (n < end_ && *n == '\0') {
      // An empty name, known without looking for its quote: a run of such
      // markers would otherwise look for one far quote again and again.
      cur_ = n;
      continue;
    }
    // The name, up to its quote, cut at its first NUL; a file's is copied
    // out as its window moves on.
    const char* q = nullptr;
    const char* nameEnd = n;
    bool nul = false;
    name_.clear();
    for (const char* p = n;;) {
      q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end_ - p)));
      const char* stop = q != nullptr ? q : end_;
      if (!nul) {
        const void* z = std::memchr(p, 0, static_cast<std::size_t>(stop - p));
        nameEnd = z != nullptr ? static_cast<const char*>(z) : stop;
        if (file_ != nullptr) name_.append(p, static_cast<std::size_t>(nameEnd - p));
        nul = z != nullptr;
      }
      if (q != nullptr || eof_) break;
      cur_ = p = end_;
      Fill(p);
      if (error_ != 0) return false;
    }
    const bool cut = q == nullptr;
    if (cut) q = end_;
    head.name = file_ != nullptr ? name_.data() : n;
    head.nameSize = file_ != nullptr ? name_.size() : static_cast<std::size_t>(nameEnd - n);
    if (head.nameSize == 0) {
      // An empty name: look for the next marker after it. A package that
      // ends before the name begins ends inside the record's opening.
      endedInsideMarker_ = n == end_;
      cur_ = n;
      continue;
    }
    // The byte after the closing quote is taken as the tag's ">", whatever it is.
    cur_ = q;
    const char* t0 = Ensure(q, 3) > 2 ? q + 2 : end_;
    if (error_ != 0) return false;
    head.nameCut = cut;
    cur_ = t0;
    search_ = t0;
    if (file_ == nullptr && t0 == cleanText_ && clean_ > t0 && clean_ <= end_) search_ = clean_;
    inText_ = true;
    endTag_ = false;
    return true;
  }
  return false;
}

bool PackageReader::Text(const char*& piece, std::size_t& size, bool& last) {
  if (!inText_ || error_ != 0) return false;
  const char* from = cur_;
  auto give = [&](const char* until, bool ends) {
    piece = from;
    size = static_cast<std::size_t>(until - from);
    last = ends;
    cur_ = until;
    if (search_ < until) search_ = until;
    inText_ = !ends;
    return true;
  };
  for (;;) {
    const char* lt = FindLt(search_);
    if (lt == nullptr) {
      if (eof_) return error_ == 0 && give(end_, true);
      if (end_ != from) return give(end_, false);
      Fill(from);
      search_ = from;
      if (error_ != 0) return false;
      continue;
    }
    // Too near the window's end to tell what it begins: the piece stops
    // before it, and it is looked at again with what follows.
    if (static_cast<std::size_t>(end_ - lt) < kMarkerSize && !eof_) {
      if (lt != from) return give(lt, false);
      Fill(from);
      search_ = from;
      if (error_ != 0) return false;
      continue;
    }
    // The text ends at the first end tag or marker; any other "<" is a
    // character of it.
    if (StartsWith(lt, end_, kEndTag, kEndTagSize) || StartsWith(lt, end_, kMarker, kMarkerSize)) {
      // What ended the text starts "</" or "<f".
      endTag_ = lt[1] == '/';
      return give(lt, true);
    }
    search_ = lt + 1;
  }
}

bool PackageScanner::Next(PackageRecord& record) {
  RecordHead head;
  if (!reader_.Next(head)) return false;
  const char* text = nullptr;
  std::size_t size = 0;
  bool last = false;
  reader_.Text(text, size, last);  // a package in memory gives its texts whole
  record.name = head.name;
  record.nameSize = head.nameSize;
  record.text = text;
  record.textSize = size;
  record.endTag = reader_.EndTag();
  record.nameCut = head.nameCut;
  return true;
}

}  // namespace dovurur
