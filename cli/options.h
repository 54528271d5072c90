// The command line of dovurur-cli, parsed into what a run needs.
#pragma once

#include <string>
#include <vector>

namespace dovurur::cli {

enum class Action { kRun, kHelp, kVersion };

struct Options {
  Action action = Action::kRun;
  std::vector<std::string> packages;
  std::string output;
  bool hasOutput = false;
  bool list = false;
  bool test = false;  // checks the packages, writes nothing
  bool quiet = false;
  bool force = false;     // renames replace files there before the run
  unsigned codePage = 0;  // 0: the platform's default
};

// Parses the arguments after the program name. Returns an empty string on
// success, or what is wrong, as one short phrase.
std::string ParseArguments(const std::vector<std::string>& args, Options& options);

}  // namespace dovurur::cli
