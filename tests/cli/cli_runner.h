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

// The locales the tests run the program in: the window's language, and
// another. Where the locale is not installed, the program still picks its
// language from the name; the system's reasons are then its default ones.
inline constexpr char kChinese[] = "zh_CN.UTF-8";
inline constexpr char kEnglish[] = "en_US.UTF-8";

// Runs the program with UTF-8 arguments in `workDir` (the current folder
// when empty) and waits for it. The program runs with LC_ALL set to
// `locale`, which chooses the language of its texts and of the system's
// reasons (under Wine it is also the user's UI language).
CliResult RunCli(const std::vector<std::string>& args, const std::string& workDir = "",
                 const std::string& locale = kChinese);

#ifndef _WIN32
// Starts the program without waiting; WaitCli collects it.
struct StartedCli {
  int pid = -1;
  std::string outPath, errPath;
};
StartedCli StartCli(const std::vector<std::string>& args, const std::string& workDir,
                    const std::string& locale = kChinese);
CliResult WaitCli(const StartedCli& started);
#endif

}  // namespace dovurur::testing
