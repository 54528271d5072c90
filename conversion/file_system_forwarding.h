// A seam that passes every call on to another: the base of seams that
// change only a few of them (faults for tests, the command line's threads).
#pragma once

#include <memory>
#include <string>

#include "conversion/file_system.h"

namespace dovurur::fs {

// Each override passes its arguments to the wrapped seam unchanged and returns its result, so a
// derived seam overrides only the calls it alters.
class ForwardingFileSystem : public FileSystem {
 public:
  // The wrapped seam is held by reference and not owned, so it must outlive this one.
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  ReadResult Load(const std::string& path, FileContents& out) override {
    return inner_.Load(path, out);
  }
  // Forwarding Open as well keeps the wrapped seam's own piecewise reading. Otherwise the base
  // Open would load the whole package through Load.
  ReadResult Open(const std::string& path, std::unique_ptr<InputFile>& out) override {
    return inner_.Open(path, out);
  }
  ReadResult LoadBelow(const std::string& folder, const std::string& relative,
                       FileContents& out) override {
    return inner_.LoadBelow(folder, relative, out);
  }
  Error Create(const std::string& folder, const std::string& relative,
               std::unique_ptr<OutputFile>& out) override {
    return inner_.Create(folder, relative, out);
  }
  Error MakeDirectory(const std::string& path) override { return inner_.MakeDirectory(path); }
  Error CheckDirectory(const std::string& path) override { return inner_.CheckDirectory(path); }
  bool IsLink(const std::string& path) override { return inner_.IsLink(path); }
  Error RenameNoReplace(const std::string& folder, const std::string& from,
                        const std::string& to) override {
    return inner_.RenameNoReplace(folder, from, to);
  }
  Error RenameReplacing(const std::string& folder, const std::string& from,
                        const std::string& to) override {
    return inner_.RenameReplacing(folder, from, to);
  }
  // Name comparison and code pages are forwarded too, so a wrapper compares and converts names as
  // the wrapped seam does, not by the system's defaults.
  NameCase Names() const override { return inner_.Names(); }
  unsigned DefaultCodePage() override { return inner_.DefaultCodePage(); }
  bool IsCodePageSupported(unsigned codePage) override {
    return inner_.IsCodePageSupported(codePage);
  }
  std::string CodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size) override {
    return inner_.CodePageToUtf8(codePage, bytes, size);
  }

 protected:
  // Protected, so a derived seam can call the wrapped one directly for the calls it lets through.
  FileSystem& inner_;
};

}  // namespace dovurur::fs
