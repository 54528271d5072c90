// The page's module: the conversion core on files kept in memory, reporting
// to the worker's JavaScript as the window reports to its panes.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "conversion/arriving_package.h"
#include "conversion/base64/base64.h"
#include "conversion/conversion.h"
#include "conversion/damage.h"
#include "conversion/file_system_memory.h"
#include "conversion/messages.h"
#include "conversion/text.h"

// Both hand the text to functions the worker passes in when it makes the module.
EM_JS(void, dovurur_page_log, (const char* line, int failure),
      { Module["onLog"](UTF8ToString(line), failure != 0); });
EM_JS(void, dovurur_page_warning, (const char* text), { Module["onWarning"](UTF8ToString(text)); });
// What the page tells its user beside the log: each record as it is done
// (its damage in words, empty for none), each pair of the name list
// (kind: 0 renamed, 1 already so named, 2 failed, 3 refused) and a package
// that ends inside a record's marker.
EM_JS(void, dovurur_page_record, (const char* name, const char* damage, int written),
      { Module["onRecord"](UTF8ToString(name), UTF8ToString(damage), written != 0); });
EM_JS(void, dovurur_page_rename, (const char* to, const char* from, const char* display, int kind),
      { Module["onRename"](UTF8ToString(to), UTF8ToString(from), UTF8ToString(display), kind); });
EM_JS(void, dovurur_page_cut, (), { Module["onCut"](); });
// Tells the worker an allocation failed: the run it is part of lacked memory.
EM_JS(void, dovurur_page_no_memory, (), { Module["noMemory"] = true; });

// Emscripten's library aborts when an allocation fails, nothrow ones too:
// the core's nothrow allocations (a large record decoded ahead, the decode
// buffer) get null instead, as they expect. Any other failed allocation
// stops the module. The worker hears of both.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size > 0 ? size : 1);
  if (p == nullptr) dovurur_page_no_memory();
  return p;
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return ::operator new(size, nothrow);
}
void* operator new(std::size_t size) {
  if (void* p = ::operator new(size, std::nothrow)) return p;
  std::abort();
}
void* operator new[](std::size_t size) { return ::operator new(size); }

namespace dovurur::web {
namespace {

class PageHost : public ConversionHost {
 public:
  void AppendLog(const std::string& line, LogKind kind) override {
    // The window's log pane cuts long lines; the page shows what it shows.
    dovurur_page_log(LimitLogLine(line).c_str(), kind == LogKind::kFailure ? 1 : 0);
  }
  void ShowWarning(const std::string& text) override { dovurur_page_warning(text.c_str()); }
  void RecordDone(const RecordOutcome& outcome) override {
    const std::string damage = outcome.damage.Any() ? DescribeDamage(outcome.damage) : "";
    dovurur_page_record(outcome.storedName.c_str(), damage.c_str(),
                        outcome.kind == RecordOutcome::Kind::kWritten ? 1 : 0);
  }
  void RenameDone(const RenameOutcome& outcome) override {
    dovurur_page_rename(outcome.to.c_str(), outcome.from.c_str(), outcome.displayName.c_str(),
                        static_cast<int>(outcome.kind));
  }
  void PackageCut() override { dovurur_page_cut(); }
};

// The package the worker is reading into memory, one at a time.
struct Package {
  char* data = nullptr;
  std::size_t size = 0;
  std::unique_ptr<ArrivingPackage> arriving;
};
Package package;

// What has been decoded ahead of the run; null when nothing.
const DecodedStart* AheadStart() { return package.arriving ? package.arriving->Start() : nullptr; }

// The folder the page's runs write into: nothing of it outlives the page.
fs::MemoryFileSystem disk;

// The files of the last run's folder, while the worker takes them.
std::vector<fs::MemoryFileSystem::FileView> files;

void ReleasePackage() {
  std::free(package.data);
  package = Package{};
}

}  // namespace
}  // namespace dovurur::web

extern "C" {

using dovurur::web::package;

// The folder a package converts into, as the window proposes it.
EMSCRIPTEN_KEEPALIVE const char* dovurur_default_folder(const char* packagePath) {
  static std::string folder;
  folder = dovurur::DefaultOutputFolder(packagePath);
  return folder.c_str();
}

// Room for a package of `size` bytes, which the worker fills from the start
// as the file is read; null when there is no memory for it. The size comes
// as JavaScript has it: a file larger than this module's addresses must not
// wrap round to a small one.
EMSCRIPTEN_KEEPALIVE char* dovurur_package_buffer(double fileSize) {
  dovurur::web::ReleasePackage();
  if (!(fileSize >= 0 && fileSize < static_cast<double>(SIZE_MAX))) return nullptr;
  const auto size = static_cast<std::size_t>(fileSize);
  package.data = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (package.data == nullptr) return nullptr;
  package.size = size;
  package.arriving = std::make_unique<dovurur::ArrivingPackage>(package.data, size);
  return package.data;
}

// The package's first `arrived` bytes are in place: decodes ahead what it can.
EMSCRIPTEN_KEEPALIVE void dovurur_package_arrived(std::size_t arrived) {
  if (package.arriving) package.arriving->Arrived(arrived);
}

// The folder's files after a run, in path order: how many there are, then
// each one's path (relative to the folder), bytes and size, until released.
EMSCRIPTEN_KEEPALIVE int dovurur_files(const char* folder) {
  dovurur::web::files = dovurur::web::disk.FilesBelow(folder);
  return static_cast<int>(dovurur::web::files.size());
}
EMSCRIPTEN_KEEPALIVE const char* dovurur_file_path(int i) {
  return dovurur::web::files[i].path.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* dovurur_file_data(int i) { return dovurur::web::files[i].data; }
EMSCRIPTEN_KEEPALIVE double dovurur_file_size(int i) {
  return static_cast<double>(dovurur::web::files[i].size);
}
// Whether the file kept the buffer its record was decoded ahead into.
EMSCRIPTEN_KEEPALIVE int dovurur_file_kept(int i) { return dovurur::web::files[i].kept ? 1 : 0; }
// Lets go of every file the run wrote.
EMSCRIPTEN_KEEPALIVE void dovurur_files_release() {
  dovurur::web::files.clear();
  dovurur::web::disk.Clear();
}

// Room enough for what `size` characters of Base64 text decode to.
EMSCRIPTEN_KEEPALIVE double dovurur_decode_room(double size) {
  return static_cast<double>(dovurur::Base64DecodeRoom(static_cast<std::size_t>(size)));
}

// The record decoded ahead so far: where its bytes lie, and how many there are.
EMSCRIPTEN_KEEPALIVE const unsigned char* dovurur_ahead_data() {
  const dovurur::DecodedStart* start = dovurur::web::AheadStart();
  return start ? start->bytes : nullptr;
}
EMSCRIPTEN_KEEPALIVE double dovurur_ahead_size() {
  const dovurur::DecodedStart* start = dovurur::web::AheadStart();
  return start ? static_cast<double>(start->size) : 0;
}

// The bytes the run has written to files so far, for its progress.
EMSCRIPTEN_KEEPALIVE double dovurur_bytes_written() {
  return static_cast<double>(dovurur::web::disk.BytesWritten());
}

// The window's warning for a package that could not be read, for a read the
// browser failed before the run.
EMSCRIPTEN_KEEPALIVE const char* dovurur_read_failed_text() { return dovurur::msg::kReadFailed; }
// The window's warning for a package there is no memory for, for a run
// that stopped when its memory ran out.
EMSCRIPTEN_KEEPALIVE const char* dovurur_no_memory_text() { return dovurur::msg::kNoMemory; }

// The Convert button, with the package read and the folder as the window
// has them; the package's memory is released afterwards.
EMSCRIPTEN_KEEPALIVE void dovurur_convert(const char* packageName, const char* outputFolder) {
  dovurur::web::PageHost host;
  std::string folder = outputFolder;
  dovurur::ConversionOptions options;
  options.decodedStart = dovurur::web::AheadStart();
  // The file written from the bytes decoded ahead keeps their buffer: no
  // copy of a large record after its last byte has come.
  if (options.decodedStart != nullptr)
    dovurur::web::disk.Offer(package.arriving->TakeBuffer(), options.decodedStart->capacity);
  dovurur::RunConversion(host, dovurur::web::disk, packageName, package.data, package.size, folder,
                         options);
  dovurur::web::disk.Offer(nullptr, 0);
  dovurur::web::ReleasePackage();
}

}  // extern "C"
