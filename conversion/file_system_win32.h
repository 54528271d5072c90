// The seam on Windows: UTF-8 paths become UTF-16 right at each call.
#pragma once

#include "conversion/file_system.h"

namespace dovurur::fs {

// The Windows implementation of FileSystem; declared final, so no class can derive from it and
// change these overrides.
class Win32FileSystem final : public FileSystem {
 public:
  ReadResult Load(const std::string& path, FileContents& out) override;
  ReadResult Open(const std::string& path, std::unique_ptr<InputFile>& out) override;
  // LoadBelow and Create name a file by a folder plus a path relative to that folder, not by one
  // full path.
  ReadResult LoadBelow(const std::string& folder, const std::string& relative,
                       FileContents& out) override;
  Error Create(const std::string& folder, const std::string& relative,
               std::unique_ptr<OutputFile>& out) override;
  Error MakeDirectory(const std::string& path) override;
  Error CheckDirectory(const std::string& path) override;
  // Unlike its neighbours, IsLink reports no error: it gives only true or false.
  bool IsLink(const std::string& path) override;
  Error RenameNoReplace(const std::string& folder, const std::string& from,
                        const std::string& to) override;
  Error RenameReplacing(const std::string& folder, const std::string& from,
                        const std::string& to) override;
};

}  // namespace dovurur::fs
