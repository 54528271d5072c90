// dovurur-cli: converts packages as the window's Convert button does, with
// the log on standard output and the warnings on standard error.
#include <algorithm>
#include <atomic>
#include <string>

#include "cli/options.h"
#include "cli/terminal.h"
#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/file_system_system.h"
#include "conversion/messages.h"
#include "conversion/package.h"
#include "conversion/plan.h"
#include "conversion/safe_name.h"
#include "conversion/text.h"

namespace dovurur::cli {
namespace {

constexpr char kProgram[] = "dovurur-cli";
constexpr int kExitInterrupted = 130;
// The log's lines end as text files do on the system: the window's CR LF
// on Windows, LF elsewhere, so that grep and sed take them as they are.
#ifdef _WIN32
constexpr char kLogLineEnd[] = "\r\n";
#else
constexpr char kLogLineEnd[] = "\n";
#endif

std::string HelpText() {
#ifdef _WIN32
  const std::string codePageDefault =
      "\n                       the system's ANSI code page, here " +
      std::to_string(fs::SystemDefaultCodePage());
#else
  const std::string codePageDefault = " " + std::to_string(fs::SystemDefaultCodePage());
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
             "                       or fail on; a fifth column says what is damaged\n"
             "  -t, --test           decode every record, write nothing, name the damaged\n"
             "  -f, --force          replace files that hold a final name already, so that\n"
             "                       converting again leaves what converting once does\n"
             "  -q, --quiet          print only warnings and failure lines\n"
             "      --codepage N     code page of stored names (default:") +
         codePageDefault +
         ")\n"
         "  -h, --help           show this help\n"
         "  -V, --version        show the version\n"
         "\n"
         "The log goes to standard output, warnings to standard error\n"
         "as 'dovurur-cli: PACKAGE: TEXT (REASON)'.\n"
         "Exit status: 0 all went well; 1 a warning, a failure line, a refused\n"
         "name or a damaged record; 2 a usage error; 130 interrupted.\n"
         "\n"
         "Examples:\n"
         "  dovurur-cli faces.ffl            convert into the folder faces\n"
         "  dovurur-cli -o out faces.ffl     convert into the folder out\n"
         "  dovurur-cli -l faces.ffl         show what faces.ffl holds\n"
         "  dovurur-cli -t *.ffl             check packages, write nothing\n";
}

// " (REASON)" for a system error, or nothing.
std::string Reason(int error) {
  if (error == fs::kChangedWhileRead) return " (the file changed while it was read)";
  return error != 0 ? " (" + SystemReason(error) + ")" : "";
}

// The same for a failed step, which may have met a link it did not follow.
std::string Reason(const FailureCause& cause) {
  if (!cause.link.empty()) return " (not written through the link " + cause.link + ")";
  return Reason(cause.error);
}

// Which code page a package's stored names were written in, as far as
// their bytes tell: UTF-8 when every name is valid UTF-8 and one is not
// ASCII (a name in code page 936 almost never is), else 936 when every
// name reads in it without a replaced byte.
struct NameBytes {
  bool nonAscii = false;
  bool utf8 = true;
  bool cp936 = true;
  void See(const std::string& bytes) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return;
    nonAscii = true;
    if (utf8 && SanitizeUtf8(bytes.data(), bytes.size()) != bytes) utf8 = false;
    if (cp936 && fs::SystemCodePageSupported(936) &&
        fs::SystemCodePageToUtf8(936, bytes.data(), bytes.size()).find("\xEF\xBF\xBD") !=
            std::string::npos)
      cp936 = false;
  }
  unsigned Suggested(unsigned codePage) const {
    if (!nonAscii) return 0;
    if (utf8) return codePage == 65001 ? 0 : 65001;
    return cp936 && codePage != 936 ? 936 : 0;
  }
};

// Reports a run on the two streams and remembers whether anything went wrong.
class TerminalHost : public ConversionHost {
 public:
  explicit TerminalHost(bool quiet) : quiet_(quiet) {}

  void AppendLog(const std::string& line, LogKind kind) override {
    if (mode_ == Mode::kTest) return;  // a test says damage alone
    if (kind == LogKind::kFailure) troubled_ = true;
    if (mode_ == Mode::kList || (quiet_ && kind == LogKind::kInfo)) return;
    Out(LimitLogLine(line) + kLogLineEnd);
  }
  // The log keeps the window's line; standard error adds why. Names found
  // taken are told once, at the end of the package.
  void AppendFailure(const std::string& line, const FailureCause& cause) override {
    if (mode_ == Mode::kTest) return;
    AppendLog(line, LogKind::kFailure);
    if (cause.takenBeforeRun) {
      if (takenCount_++ == 0) takenError_ = cause.error;
    } else if (cause.error != 0 || !cause.link.empty()) {
      Warn(line + Reason(cause) + "\n");
    }
  }
  // "dovurur-cli: PATH: TEXT", so that the warnings of a batch say which
  // package they are about.
  void ShowWarning(const std::string& text) override {
    if (mode_ != Mode::kTest) Warn(text);
  }
  void ShowWarningWithCause(const std::string& text, const FailureCause& cause) override {
    if (mode_ == Mode::kTest) return;
    // The reason goes before the text's line feed.
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    Warn(line + Reason(cause) + "\n");
  }
  // Starts the reports of another package.
  void SetPackage(const std::string& path) {
    package_ = path;
    takenCount_ = 0;
    damaged_ = 0;
    cut_ = false;
    names_ = {};
  }
  // Closes the reports of the package: a hint where its names look written
  // in another code page than the one they were read in.
  void FinishPackage(unsigned codePage) {
    const unsigned better = names_.Suggested(codePage);
    if (better != 0) {
      const std::string n = std::to_string(better);
      WriteErr(std::string(kProgram) + ": " + package_ + ": stored names look like code page " + n +
               ": try --codepage " + n + "\n");
    }
    if (takenCount_ == 0) return;
    const std::string what =
        takenCount_ == 1
            ? std::string(
                  "1 rename failed because its final name is taken; --force replaces the "
                  "file there")
            : std::to_string(takenCount_) +
                  " renames failed because their final names are taken; --force replaces the "
                  "files there";
    Warn(what + Reason(takenError_) + "\n");
  }
  void Warn(const std::string& text) {
    troubled_ = true;
    WriteErr(std::string(kProgram) + ": " + package_ + ": " + text);
  }
  void Out(const std::string& text) {
    if (!WriteOut(text)) troubled_ = true;
  }
  // A damaged record: the conversion and the test say so on standard error;
  // the listing marks it in a column of its own.
  void RecordDone(const RecordOutcome& outcome) override {
    names_.See(outcome.storedBytes);
    if (!outcome.damage.Any()) return;
    ++damaged_;
    if (mode_ == Mode::kList) {
      troubled_ = true;
      return;
    }
    Warn("damaged record " + ShowableName(outcome.storedName) + ": " +
         DescribeDamage(outcome.damage) + "\n");
  }
  void PackageCut() override {
    cut_ = true;
    if (mode_ == Mode::kList) {
      troubled_ = true;
      return;
    }
    Warn(std::string(kEndedInsideMarker) + "\n");
  }

  void MarkTrouble() { troubled_ = true; }
  bool troubled() const { return troubled_; }
  // A listing or a test: the run is dry, and its log stays unprinted
  // (standard output has the listing); a listing's warnings and causes
  // still go to standard error, a test's only the damage.
  enum class Mode { kConvert, kList, kTest };
  void SetMode(Mode mode) { mode_ = mode; }
  std::size_t damaged() const { return damaged_; }
  bool cut() const { return cut_; }

 private:
  bool quiet_;
  Mode mode_ = Mode::kConvert;
  std::size_t damaged_ = 0;  // records of this package
  bool cut_ = false;
  NameBytes names_;
  bool troubled_ = false;
  std::string package_;
  std::size_t takenCount_ = 0;  // renames of this package that found their names taken
  int takenError_ = 0;
};

std::string Marked(const std::string& name, bool marked) {
  return marked ? "*" + ShowableName(name) : name;
}

// The conversion of a package, run dry: what it would write, where, and
// what would go wrong.
std::vector<PlannedRecord> DryRun(TerminalHost& host, fs::FileSystem& files,
                                  const std::string& packagePath, const Options& options,
                                  const std::atomic<bool>& interrupted, bool& read) {
  fs::FileContents package;
  read = LoadPackage(host, files, packagePath, package);
  if (!read) return {};
  // An empty file, a text or a picture: nothing that a package holds. Said
  // once: the missing name list follows from it.
  PackageScanner scanner(package.data(), static_cast<std::size_t>(package.size()));
  PackageRecord first;
  if (!scanner.Next(first)) {
    host.Warn("no records found\n");
    return {};
  }
  PlanOptions plan;
  plan.codePage = options.codePage;
  plan.outputFolder = options.hasOutput ? options.output : DefaultOutputFolder(packagePath);
  plan.cancel = &interrupted;
  host.SetMode(options.test ? TerminalHost::Mode::kTest : TerminalHost::Mode::kList);
  std::vector<PlannedRecord> records = PlanConversion(
      host, packagePath, package.data(), static_cast<std::size_t>(package.size()), plan);
  host.SetMode(TerminalHost::Mode::kConvert);
  return records;
}

void ListOne(TerminalHost& host, fs::FileSystem& files, const std::string& packagePath,
             const Options& options, const std::atomic<bool>& interrupted) {
  bool read = false;
  const std::vector<PlannedRecord> records =
      DryRun(host, files, packagePath, options, interrupted, read);
  if (!read) return;
  for (const PlannedRecord& r : records) {
    if (interrupted.load()) return;
    const bool storedMarked = r.refused || r.failed;
    const bool displayMarked = r.displayRefused || r.renameFailed;
    const bool damaged = r.damage.Any();
    if (options.quiet && !storedMarked && !displayMarked && !damaged) continue;
    host.Out(Marked(r.storedName, storedMarked) + "\t" + std::to_string(r.size) + "\t" +
             Marked(r.displayName, displayMarked) + "\t" + r.finalName +
             (damaged ? "\tdamaged: " + DescribeDamage(r.damage) : "") + "\n");
  }
  if (host.cut()) host.Warn(std::string(kEndedInsideMarker) + "\n");
}

// As unzip -t: every record decoded, nothing written; one line at the end.
void TestOne(TerminalHost& host, fs::FileSystem& files, const std::string& packagePath,
             const Options& options, const std::atomic<bool>& interrupted) {
  bool read = false;
  const std::vector<PlannedRecord> records =
      DryRun(host, files, packagePath, options, interrupted, read);
  if (!read || records.empty() || interrupted.load()) return;
  const std::size_t damaged = host.damaged();
  if (damaged == 0 && !host.cut()) {
    if (!options.quiet) host.Out("No errors found in " + packagePath + ".\n");
    return;
  }
  std::string what = "Damage found in " + packagePath + ": ";
  if (damaged > 0)
    what += std::to_string(damaged) + " of " + std::to_string(records.size()) +
            (records.size() == 1 ? " record" : " records");
  if (host.cut()) what += damaged > 0 ? " and its end" : "its end";
  host.Out(what + ".\n");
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
  conversion.replaceExisting = options.force;

  fs::SystemFileSystem files;
  TerminalHost host(options.quiet);
  for (const std::string& package : options.packages) {
    host.SetPackage(package);
    if (options.list) {
      if (options.packages.size() > 1) host.Out(package + ":\n");
      ListOne(host, files, package, options, interrupted);
    } else if (options.test) {
      TestOne(host, files, package, options, interrupted);
    } else {
      std::string folder = options.hasOutput ? options.output : DefaultOutputFolder(package);
      RunConversion(host, files, package, folder, conversion);
    }
    host.FinishPackage(options.codePage != 0 ? options.codePage : fs::SystemDefaultCodePage());
    if (interrupted.load()) {
      host.Warn("interrupted\n");  // names the package it stopped in
      return kExitInterrupted;
    }
  }
  return host.troubled() ? 1 : 0;
}

}  // namespace
}  // namespace dovurur::cli

int main(int argc, char** argv) { return dovurur::cli::Main(argc, argv); }
