// A seam around another that fails one chosen call with a chosen error, so
// that a test can fail each call of a run in turn and see what the run
// makes of it. Counted are the calls that can fail: the seam's own (IsLink
// cannot, and is passed on), the Read of the package it opens, and the
// Write and Commit of the files it makes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "conversion/file_system_forwarding.h"

namespace dovurur::fs {

class FaultyFileSystem : public ForwardingFileSystem {
 public:
  // The call that failed, for messages.
  struct Fault {
    std::string call;  // "Create", "Write", ...
    std::string path;  // folder and name; "from -> to" for a rename
  };

  // Fails the `failAt`th call (from 1) with `error`; 0 fails none, and the
  // seam only counts.
  FaultyFileSystem(FileSystem& inner, std::size_t failAt, Error error)
      : ForwardingFileSystem(inner), failAt_(failAt), error_(error) {}

  // Calls that could fail, so far.
  std::size_t calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Whether the chosen call came (and failed).
  bool failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  // Once the run is over.
  const Fault& fault() const { return fault_; }

  ReadResult Load(const std::string& path, FileContents& out) override {
    if (Fails("Load", path)) return {ReadStatus::kOpenFailed, error_};
    return inner_.Load(path, out);
  }
  ReadResult Open(const std::string& path, std::unique_ptr<InputFile>& out) override {
    out.reset();
    if (Fails("Open", path)) return {ReadStatus::kOpenFailed, error_};
    std::unique_ptr<InputFile> file;
    const ReadResult read = inner_.Open(path, file);
    if (read.ok()) out = std::make_unique<Input>(*this, std::move(file), path);
    return read;
  }
  ReadResult LoadBelow(const std::string& folder, const std::string& relative,
                       FileContents& out) override {
    if (Fails("LoadBelow", folder + relative)) return {ReadStatus::kOpenFailed, error_};
    return inner_.LoadBelow(folder, relative, out);
  }
  Error Create(const std::string& folder, const std::string& relative,
               std::unique_ptr<OutputFile>& out) override {
    if (Fails("Create", folder + relative)) return error_;
    std::unique_ptr<OutputFile> file;
    if (const Error error = inner_.Create(folder, relative, file)) return error;
    out = std::make_unique<File>(*this, std::move(file), folder + relative);
    return 0;
  }
  Error MakeDirectory(const std::string& path) override {
    return Fails("MakeDirectory", path) ? error_ : inner_.MakeDirectory(path);
  }
  Error CheckDirectory(const std::string& path) override {
    return Fails("CheckDirectory", path) ? error_ : inner_.CheckDirectory(path);
  }
  Error RenameNoReplace(const std::string& folder, const std::string& from,
                        const std::string& to) override {
    if (Fails("RenameNoReplace", folder + from + " -> " + folder + to)) return error_;
    return inner_.RenameNoReplace(folder, from, to);
  }
  Error RenameReplacing(const std::string& folder, const std::string& from,
                        const std::string& to) override {
    if (Fails("RenameReplacing", folder + from + " -> " + folder + to)) return error_;
    return inner_.RenameReplacing(folder, from, to);
  }

 private:
  // Valid while the seam that made it is. Reads a piece of at most
  // kPiece bytes at a time, so that a package of a few pieces can fail
  // anywhere in the middle.
  class Input final : public InputFile {
   public:
    static constexpr std::size_t kPiece = std::size_t{1} << 16;
    Input(FaultyFileSystem& files, std::unique_ptr<InputFile> inner, std::string path)
        : files_(files), inner_(std::move(inner)), path_(std::move(path)) {}
    Error Read(char* out, std::size_t room, std::size_t& got) override {
      got = 0;
      if (files_.Fails("Read", path_)) return files_.error_;
      return inner_->Read(out, room < kPiece ? room : kPiece, got);
    }
    bool OnDisk() const override { return inner_->OnDisk(); }

   private:
    FaultyFileSystem& files_;
    std::unique_ptr<InputFile> inner_;
    std::string path_;
  };

  // Valid while the seam that made it is.
  class File final : public OutputFile {
   public:
    File(FaultyFileSystem& files, std::unique_ptr<OutputFile> inner, std::string path)
        : files_(files), inner_(std::move(inner)), path_(std::move(path)) {}

    // A failed write leaves half its bytes in the file first, as a disk
    // that fills up midway does.
    Error Write(const void* data, std::size_t size) override {
      if (!files_.Fails("Write", path_)) return inner_->Write(data, size);
      if (const Error error = inner_->Write(data, size / 2)) return error;
      return files_.error_;
    }
    Error Commit() override {
      return files_.Fails("Commit", path_) ? files_.error_ : inner_->Commit();
    }

   private:
    FaultyFileSystem& files_;
    std::unique_ptr<OutputFile> inner_;
    std::string path_;
  };

  // A read or a write may come from a thread of its own.
  bool Fails(const char* call, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (++calls_ != failAt_) return false;
    failed_ = true;
    fault_ = {call, path};
    return true;
  }

  std::size_t failAt_;
  Error error_;
  std::size_t calls_ = 0;
  bool failed_ = false;
  Fault fault_;
  mutable std::mutex mutex_;
};

}  // namespace dovurur::fs
