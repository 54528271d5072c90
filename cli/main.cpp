// dovurur-cli: converts packages as the window's Convert button does, with
// the log on standard output and the warnings on standard error.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/overlapped_files.h"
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
    // (Asked once: each asking opens a converter.)
    if (!nonAscii) cp936 = fs::SystemCodePageSupported(936);
    nonAscii = true;
    if (utf8 && SanitizeUtf8(bytes.data(), bytes.size()) != bytes) utf8 = false;
    if (cp936 && fs::SystemCodePageToUtf8(936, bytes.data(), bytes.size()).find("\xEF\xBF\xBD") !=
                     std::string::npos)
      cp936 = false;
  }
  unsigned Suggested(unsigned codePage) const {
    if (!nonAscii) return 0;
    if (utf8) return codePage == 65001 ? 0 : 65001;
    return cp936 && codePage != 936 ? 936 : 0;
  }
};

// A run's failures with one cause past this many are counted, not printed.
constexpr std::size_t kFailuresShown = 10;

// Reports a run on the two streams and remembers whether anything went wrong.
// Standard output has the log, each failure line with its reason; standard
// error has the warnings and what the program says itself. With -q standard
// output stays silent and the failure lines go to standard error.
class TerminalHost : public ConversionHost {
 public:
  TerminalHost(bool quiet, msg::Language language) : quiet_(quiet), language_(language) {}

  msg::Language language() const { return language_; }
  const char* Say(const char* key) const { return msg::Text(key, language_); }

  void AppendLog(const std::string& line, LogKind kind) override {
    if (mode_ == Mode::kTest) return;  // a test says damage alone
    if (kind == LogKind::kFailure) {
      Failure(line, {});
      return;
    }
    if (mode_ == Mode::kList || quiet_) return;
    // The folder's line waits for what follows it: a folder that cannot be
    // used is said in one line instead.
    if (awaitingFolderLine_) {
      awaitingFolderLine_ = false;
      folderLine_ = line;
      return;
    }
    Out(LimitLogLine(line) + kLogLineEnd);
  }
  void AppendFailure(const std::string& line, const FailureCause& cause) override {
    if (mode_ == Mode::kTest) return;
    Failure(line, cause);
  }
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
  void FolderUnusable(const std::string& text, const FailureCause& cause) override {
    folderLine_.clear();
    Warn(text + Reason(cause) + "\n");
  }
  void PackageUnusable(const std::string& text, const FailureCause& cause) override {
    folderLine_.clear();
    ShowWarningWithCause(text, cause);
  }
  // Starts the reports of another package.
  void SetPackage(const std::string& path) {
    package_ = path;
    takenCount_ = 0;
    damaged_ = 0;
    cut_ = false;
    names_ = {};
    causes_.clear();
    awaitingFolderLine_ = true;
    folderLine_.clear();
  }
  // Closes the reports of the package: the failures not printed, the names
  // found taken, and a hint where its names look written in another code
  // page than the one they were read in.
  void FinishPackage(unsigned codePage) {
    ShowFolderLine();
    for (const Cause& cause : causes_) {
      if (cause.count > kFailuresShown)
        Warn(msg::Format(msg::kMoreFailures, language_,
                         {std::to_string(cause.count - kFailuresShown)}) +
             cause.reason + "\n");
    }
    if (takenCount_ > 0) {
      Warn((takenCount_ == 1
                ? std::string(Say(msg::kOneTaken))
                : msg::Format(msg::kSomeTaken, language_, {std::to_string(takenCount_)})) +
           Reason(takenError_) + "\n");
    }
    const unsigned better = names_.Suggested(codePage);
    if (better != 0)  // a hint: the exit status stays
      Err(msg::Format(msg::kCodePageHint, language_, {std::to_string(better)}) + "\n");
  }
  // "dovurur-cli: PATH: TEXT", so that the lines of a batch say which
  // package they are about.
  void Warn(const std::string& text) {
    troubled_ = true;
    Err(text);
  }
  void Out(const std::string& text) {
    ShowFolderLine();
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
    Warn(
        msg::Format(msg::kDamagedRecord, language_,
                    {ShowableName(outcome.storedName), DescribeDamage(outcome.damage, language_)}) +
        "\n");
  }
  void PackageCut() override {
    cut_ = true;
    if (mode_ == Mode::kList) {
      troubled_ = true;
      return;
    }
    Warn(std::string(Say(msg::kEndedInsideMarker)) + "\n");
  }

  bool troubled() const { return troubled_; }
  // A listing or a test: the run is dry, and its log stays unprinted
  // (standard output has the listing); a listing's failures with a cause
  // and its warnings still go to standard error, a test's only the damage.
  enum class Mode { kConvert, kList, kTest };
  void SetMode(Mode mode) { mode_ = mode; }
  std::size_t damaged() const { return damaged_; }
  bool cut() const { return cut_; }

 private:
  // " (REASON)" for a system error, or nothing.
  std::string Reason(int error) const {
    if (error == fs::kChangedWhileRead)
      return std::string(" (") + Say(msg::kChangedWhileRead) + ")";
    return error != 0 ? " (" + SystemReason(error, language_) + ")" : "";
  }
  // The same for a failed step, which may have met a link it did not follow.
  std::string Reason(const FailureCause& cause) const {
    if (!cause.link.empty())
      return " (" + msg::Format(msg::kNotThroughLink, language_, {cause.link}) + ")";
    return Reason(cause.error);
  }

  // A failure line: once, on the stream it belongs to, with its reason;
  // past kFailuresShown of one cause, counted only.
  void Failure(const std::string& line, const FailureCause& cause) {
    troubled_ = true;
    if (cause.takenBeforeRun && takenCount_++ == 0) takenError_ = cause.error;
    const std::string reason = Reason(cause);
    auto it = std::find_if(causes_.begin(), causes_.end(),
                           [&](const Cause& c) { return c.reason == reason; });
    if (it == causes_.end()) it = causes_.insert(causes_.end(), Cause{reason, 0});
    if (++it->count > kFailuresShown) return;
    if (mode_ == Mode::kList) {
      // The listing marks the name; standard error says why, where a reason is.
      if (!reason.empty()) Warn(line + reason + "\n");
    } else if (quiet_) {
      Warn(line + reason + "\n");
    } else {
      Out(LimitLogLine(line) + reason + kLogLineEnd);
    }
  }
  void Err(const std::string& text) {
    ShowFolderLine();
    WriteErr(std::string(kProgram) + ": " + package_ + ": " + text);
  }
  void ShowFolderLine() {
    if (folderLine_.empty()) return;
    const std::string line = LimitLogLine(folderLine_) + kLogLineEnd;
    folderLine_.clear();
    if (!WriteOut(line)) troubled_ = true;
  }

  struct Cause {
    std::string reason;  // as printed, " (REASON)" or empty
    std::size_t count;
  };

  bool quiet_;
  msg::Language language_;
  Mode mode_ = Mode::kConvert;
  std::size_t damaged_ = 0;  // records of this package
  bool cut_ = false;
  NameBytes names_;
  bool troubled_ = false;
  std::string package_;
  std::size_t takenCount_ = 0;  // renames of this package that found their names taken
  int takenError_ = 0;
  std::vector<Cause> causes_;  // of this package's failures, in the order met
  bool awaitingFolderLine_ = false;
  std::string folderLine_;  // not printed yet
};

std::string Marked(const std::string& name, bool marked) {
  return marked ? "*" + ShowableName(name) : name;
}

// Reads a package whole and makes sure it holds a record: an empty file, a
// text or a picture is said to be no package, once, before any folder is
// made (the missing name list follows from it).
bool ReadPackage(TerminalHost& host, fs::FileSystem& files, const std::string& packagePath,
                 fs::FileContents& package) {
  if (!LoadPackage(host, files, packagePath, package, host.language())) return false;
  PackageScanner scanner(package.data(), static_cast<std::size_t>(package.size()));
  PackageRecord first;
  if (scanner.Next(first)) return true;
  host.Warn(std::string(host.Say(msg::kNotAPackage)) + "\n");
  return false;
}

// The conversion of a package, run dry: what it would write, where, and
// what would go wrong.
std::vector<PlannedRecord> DryRun(TerminalHost& host, fs::FileSystem& files,
                                  const std::string& packagePath, const Options& options,
                                  const std::atomic<bool>& interrupted, bool& read) {
  fs::FileContents package;
  read = ReadPackage(host, files, packagePath, package);
  if (!read) return {};
  PlanOptions plan;
  plan.codePage = options.codePage;
  plan.outputFolder = options.hasOutput ? options.output : DefaultOutputFolder(packagePath);
  plan.cancel = &interrupted;
  plan.language = host.language();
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
             (damaged ? "\t" + std::string(host.Say(msg::kDamagedColumn)) +
                            DescribeDamage(r.damage, host.language())
                      : "") +
             "\n");
  }
  if (host.cut()) host.Warn(std::string(host.Say(msg::kEndedInsideMarker)) + "\n");
}

// As unzip -t: every record decoded, nothing written; one line at the end.
void TestOne(TerminalHost& host, fs::FileSystem& files, const std::string& packagePath,
             const Options& options, const std::atomic<bool>& interrupted) {
  bool read = false;
  const std::vector<PlannedRecord> records =
      DryRun(host, files, packagePath, options, interrupted, read);
  // With -q standard output stays silent: standard error has said the damage.
  if (!read || records.empty() || interrupted.load() || options.quiet) return;
  const msg::Language language = host.language();
  const std::size_t damaged = host.damaged();
  if (damaged == 0 && !host.cut()) {
    host.Out(msg::Format(msg::kNoErrors, language, {packagePath}) + "\n");
    return;
  }
  std::string what;
  if (damaged > 0)
    what = records.size() == 1
               ? msg::Format(msg::kRecordOfOne, language, {std::to_string(damaged)})
               : msg::Format(msg::kRecordsOf, language,
                             {std::to_string(damaged), std::to_string(records.size())});
  if (host.cut())
    what = damaged > 0 ? msg::Format(msg::kAndItsEnd, language, {what})
                       : std::string(host.Say(msg::kItsEnd));
  host.Out(msg::Format(msg::kDamageFound, language, {packagePath, what}) + "\n");
}

// A conversion: the package is opened, and found to be one, before its
// folder is made; then read a window at a time as it is written out.
void ConvertOne(TerminalHost& host, fs::FileSystem& files, const std::string& packagePath,
                const Options& options, const ConversionOptions& conversion) {
  std::string folder = options.hasOutput ? options.output : DefaultOutputFolder(packagePath);
  RunConversion(host, files, packagePath, folder, conversion);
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
  conversion.language = UserLanguage();
  conversion.endAtUnusableFolder = true;
  conversion.endAtUnusablePackage = true;

  fs::SystemFileSystem system;
  OverlappedFileSystem files(system);
  TerminalHost host(options.quiet, conversion.language);
  for (const std::string& package : options.packages) {
    host.SetPackage(package);
    if (options.list) {
      if (options.packages.size() > 1) host.Out(package + ":\n");
      ListOne(host, files, package, options, interrupted);
    } else if (options.test) {
      TestOne(host, files, package, options, interrupted);
    } else {
      ConvertOne(host, files, package, options, conversion);
    }
    host.FinishPackage(options.codePage != 0 ? options.codePage : fs::SystemDefaultCodePage());
    if (interrupted.load()) {
      host.Warn(std::string(host.Say(msg::kInterrupted)) + "\n");  // names the package
      return kExitInterrupted;
    }
  }
  return host.troubled() ? 1 : 0;
}

}  // namespace
}  // namespace dovurur::cli

int main(int argc, char** argv) { return dovurur::cli::Main(argc, argv); }
