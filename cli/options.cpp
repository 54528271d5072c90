/*
 * Turns the arguments after the program name into Options, one at a time: plain words and
 * everything after "--" become packages, long options take a value after "=" or from the next
 * argument, and short options may be grouped. Help and version stop parsing at once and skip the
 * final checks. Any other run is checked at the end for packages and for options that cannot go
 * together. Failures come back as a phrase and leave Options partly filled.
 */
#include "cli/options.h"

#include "conversion/file_system.h"

namespace dovurur::cli {
namespace {

bool ParseCodePage(const std::string& text, unsigned& codePage) {
  // At most five digits, so value stays far below overflow before the range check. For example,
  // "1252" gives 1252, while "0", "65536" and "12a" fail and leave codePage as it was.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  codePage = value;
  return true;
}

// Takes the value of an option: the rest of the argument ("-oDIR",
// "--output=DIR") or the next argument.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& attached,
               bool hasAttached, std::string& out) {
  if (hasAttached) {
    out = attached;
    return true;
  }
  // The option was the last argument, so there is no value to take.
  if (i + 1 >= args.size()) return false;
  // Moving i forward makes the caller's loop skip the value it just used.
  out = args[++i];
  return true;
}

}  // namespace

std::string ParseArguments(const std::vector<std::string>& args, Options& options) {
  bool onlyPackages = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option, so it counts as a package.
    if (onlyPackages || arg.size() < 2 || arg[0] != '-') {
      options.packages.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPackages = true;
      continue;
    }
    if (arg[1] == '-') {
      std::size_t eq = arg.find('=');
      std::string name = arg.substr(0, eq);
      bool hasValue = eq != std::string::npos;
      // "--output=" has an empty value that still counts as given, so the check below refuses it.
      // "--output" with no "=" takes the next argument, even one that starts with '-'.
      std::string value = hasValue ? arg.substr(eq + 1) : std::string();
      if (name == "--output") {
        if (!TakeValue(args, i, value, hasValue, options.output))
          return "option '--output' needs a FOLDER";
        if (options.output.empty()) return "option '--output' needs a FOLDER, not an empty one";
        options.hasOutput = true;
      } else if (name == "--codepage") {
        std::string number;
        if (!TakeValue(args, i, value, hasValue, number))
          return "option '--codepage' needs a number";
        // codePage is already written when the system does not support it, but the error return
        // stops the run.
        if (!ParseCodePage(number, options.codePage) ||
            !fs::SystemCodePageSupported(options.codePage)) {
          return "unsupported code page '" + number + "'";
        }
      } else if (name == "--list" || name == "--test" || name == "--quiet" || name == "--force" ||
                 name == "--help" || name == "--version") {
        if (hasValue) return "option '" + name + "' takes no value";
        if (name == "--help") {
          options.action = Action::kHelp;
          return "";
        }
        if (name == "--version") {
          options.action = Action::kVersion;
          return "";
        }
        if (name == "--list") options.list = true;
        if (name == "--test") options.test = true;
        if (name == "--quiet") options.quiet = true;
        if (name == "--force") options.force = true;
      } else {
        return "unknown option '" + name + "'";
      }
      continue;
    }
    // A cluster of short options: "-lq", "-qo FOLDER", "-oFOLDER".
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char c = arg[k];
      if (c == 'l') {
        options.list = true;
      } else if (c == 't') {
        options.test = true;
      } else if (c == 'q') {
        options.quiet = true;
      } else if (c == 'f') {
        options.force = true;
      } else if (c == 'h') {
        options.action = Action::kHelp;
        return "";
      } else if (c == 'V') {
        options.action = Action::kVersion;
        return "";
      } else if (c == 'o') {
        // "-oDIR" takes "DIR", while "-qo" takes the next argument. The break ends the group,
        // because its rest was the folder.
        bool attached = k + 1 < arg.size();
        if (!TakeValue(args, i, arg.substr(k + 1), attached, options.output))
          return "option '-o' needs a FOLDER";
        if (options.output.empty()) return "option '-o' needs a FOLDER, not an empty one";
        options.hasOutput = true;
        break;
      } else {
        // Show the whole character when it is not ASCII.
        std::size_t end = k + 1;
        while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80) ++end;
        return "unknown option '-" + arg.substr(k, end - k) + "'";
      }
    }
  }
  // These checks run after every argument is read, so "-l pkg -t" fails the same way as "-lt pkg".
  if (options.packages.empty()) return "no PACKAGE given";
  for (const std::string& package : options.packages) {
    if (package.empty()) return "an empty PACKAGE";
  }
  if (options.list && options.test) return "--list and --test cannot go together";
  if (options.force && options.list) return "--force has no use with --list";
  if (options.force && options.test) return "--force has no use with --test";
  if (options.hasOutput && options.packages.size() > 1) return "--output takes a single PACKAGE";
  return "";
}

}  // namespace dovurur::cli
