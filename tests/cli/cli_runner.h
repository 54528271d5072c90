// Runs the real dovurur-cli (dovurur-cli.exe on Windows) with its standard
// streams in files, and hands back what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

namespace dovurur::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
};

// A path relative to the folder of this test program.
std::string BesideTestProgram(const std::string& relative);

// The program beside this test's build tree.
std::string CliPath();

// Runs the program with UTF-8 arguments in `workDir` (the current folder
// when empty) and waits for it.
CliResult RunCli(const std::vector<std::string>& args, const std::string& workDir = "");

#ifndef _WIN32
// Starts the program without waiting; WaitCli collects it. The program runs
// in the locale `locale` (LC_ALL), which chooses the language of the
// system's reasons; RunCli runs it in "C".
struct StartedCli {
  int pid = -1;
  std::string outPath, errPath;
};
StartedCli StartCli(const std::vector<std::string>& args, const std::string& workDir,
                    const std::string& locale = "C");
CliResult WaitCli(const StartedCli& started);
#endif

}  // namespace dovurur::testing
