// The seam on POSIX systems.
#pragma once

#include "conversion/file_system.h"

namespace dovurur::fs {

class PosixFileSystem final : public FileSystem {
 public:
  ReadResult Load(const std::string& path, FileContents& out) override;
  ReadResult Open(const std::string& path, std::unique_ptr<InputFile>& out) override;
  ReadResult LoadBelow(const std::string& folder, const std::string& relative,
                       FileContents& out) override;
  Error Create(const std::string& folder, const std::string& relative,
               std::unique_ptr<OutputFile>& out) override;
  Error MakeDirectory(const std::string& path) override;
  Error CheckDirectory(const std::string& path) override;
  bool IsLink(const std::string& path) override;
  Error RenameNoReplace(const std::string& folder, const std::string& from,
                        const std::string& to) override;
  Error RenameReplacing(const std::string& folder, const std::string& from,
                        const std::string& to) override;
};

// For a signal handler about to end the process: removes the files being
// written, if any, so that no part of a file stays under a record's name.
// Async-signal-safe.
void RemovePartialFile();

}  // namespace dovurur::fs
