// dovurur-cli: converts packages as the window's Convert button does, with
// the log on standard output and the warnings on standard error.
#include <atomic>
#include <string>

#include "cli/options.h"
#include "cli/terminal.h"
#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/messages.h"
#include "conversion/plan.h"
#include "conversion/safe_name.h"
#include "conversion/text.h"

namespace dovurur::cli {
namespace {

constexpr char kProgram[] = "dovurur-cli";
constexpr int kExitInterrupted = 130;

std::string HelpText() {
#ifdef _WIN32
  const std::string codePageDefault =
      "\n                       the system's ANSI code page, here " +
      std::to_string(fs::DefaultCodePage());
#else
  const std::string codePageDefault = " " + std::to_string(fs::DefaultCodePage());
#endif
  return std::string(
             "Usage: dovurur-cli [OPTIONS] PACKAGE...\n"
             "Convert .ffl packages: write each stored file into a folder, then give\n"
             "the files that the package's list.xml names their display names (.gif).\n"
             "\n"
             "  -o, --output FOLDER  output folder, for a single PACKAGE\n"
             "                       (default: the package path without its extension)\n"
             "  -l, --list           list the records instead, one a line, tab-separated:\n"
             "                       stored name, size in bytes, display name, and the\n"
             "                       name the file ends up with (empty: none);\n"
             "                       a leading * marks a name a conversion would refuse\n"
             "  -q, --quiet          print only warnings and failure lines\n"
             "      --codepage N     code page of stored names (default:") +
         codePageDefault +
         ")\n"
         "  -h, --help           show this help\n"
         "  -V, --version        show the version\n"
         "\n"
         "The log goes to standard output, warnings to standard error\n"
         "as 'dovurur-cli: PACKAGE: TEXT'.\n"
         "Exit status: 0 all went well; 1 a warning, a failure line or a refused\n"
         "name; 2 a usage error; 130 interrupted.\n"
         "\n"
         "Examples:\n"
         "  dovurur-cli faces.ffl            convert into the folder faces\n"
         "  dovurur-cli -o out faces.ffl     convert into the folder out\n"
         "  dovurur-cli -l faces.ffl         show what faces.ffl holds\n";
}

// Reports a run on the two streams and remembers whether anything went wrong.
class TerminalHost : public ConversionHost {
 public:
  explicit TerminalHost(bool quiet) : quiet_(quiet) {}

  void AppendLog(const std::string& line, LogKind kind) override {
    if (kind == LogKind::kFailure) troubled_ = true;
    if (quiet_ && kind == LogKind::kInfo) return;
    Out(LimitLogLine(line) + "\r\n");
  }
  // "dovurur-cli: PATH: TEXT", so that the warnings of a batch say which
  // package they are about.
  void ShowWarning(const std::string& text) override {
    troubled_ = true;
    std::string prefix = std::string(kProgram) + ": ";
    if (!package_.empty()) prefix += package_ + ": ";
    WriteErr(prefix + text);
  }
  void SetPackage(const std::string& path) { package_ = path; }
  void Out(const std::string& text) {
    if (!WriteOut(text)) troubled_ = true;
  }
  void MarkTrouble() { troubled_ = true; }
  bool troubled() const { return troubled_; }

 private:
  bool quiet_;
  bool troubled_ = false;
  std::string package_;
};

std::string Marked(const std::string& name, bool refused) {
  return refused ? "*" + ShowableName(name) : name;
}

void ListOne(TerminalHost& host, const std::string& packagePath, const Options& options,
             const std::atomic<bool>& interrupted) {
  if (packagePath.empty()) {
    host.ShowWarning(msg::kChoosePackage);
    return;
  }
  fs::FileContents package;
  if (!LoadPackage(host, packagePath, package)) return;
  PlanOptions plan;
  plan.codePage = options.codePage;
  for (const PlannedRecord& r :
       PlanConversion(package.data(), static_cast<std::size_t>(package.size()), plan)) {
    if (interrupted.load()) return;
    if (r.refused || r.displayRefused) host.MarkTrouble();
    if (options.quiet && !r.refused && !r.displayRefused) continue;
    host.Out(Marked(r.storedName, r.refused) + "\t" + std::to_string(r.size) + "\t" +
             Marked(r.displayName, r.displayRefused) + "\t" + r.finalName + "\n");
  }
}

int Main(int argc, char** argv) {
  Options options;
  std::string problem = ParseArguments(Arguments(argc, argv), options);
  if (!problem.empty()) {
    WriteErr(std::string(kProgram) + ": " + problem + "; try '" + kProgram + " --help'\n");
    return 2;
  }
  if (options.action == Action::kHelp) return WriteOut(HelpText()) ? 0 : 1;
  if (options.action == Action::kVersion)
    return WriteOut(std::string(kProgram) + " " DOVURUR_VERSION "\n") ? 0 : 1;

  static std::atomic<bool> interrupted{false};
  CatchInterrupts(&interrupted);
  ConversionOptions conversion;
  conversion.codePage = options.codePage;
  conversion.cancel = &interrupted;

  TerminalHost host(options.quiet);
  for (const std::string& package : options.packages) {
    host.SetPackage(package);
    if (options.list) {
      if (options.packages.size() > 1) host.Out(package + ":\n");
      ListOne(host, package, options, interrupted);
    } else {
      std::string folder = options.hasOutput ? options.output : DefaultOutputFolder(package);
      RunConversion(host, package, folder, conversion);
    }
    if (interrupted.load()) {
      WriteErr(std::string(kProgram) + ": interrupted\n");
      return kExitInterrupted;
    }
  }
  return host.troubled() ? 1 : 0;
}

}  // namespace
}  // namespace dovurur::cli

int main(int argc, char** argv) { return dovurur::cli::Main(argc, argv); }
