// The page's module: the conversion core over Emscripten's in-memory file
// system, reporting to the worker's JavaScript as the window reports to its panes.
#include <emscripten/emscripten.h>

#include <string>

#include "conversion/conversion.h"
#include "conversion/text.h"

// Both hand the text to functions the worker passes in when it makes the module.
EM_JS(void, dovurur_page_log, (const char* line, int failure),
      { Module["onLog"](UTF8ToString(line), failure != 0); });
EM_JS(void, dovurur_page_warning, (const char* text), { Module["onWarning"](UTF8ToString(text)); });

namespace dovurur::web {
namespace {

class PageHost : public ConversionHost {
 public:
  void AppendLog(const std::string& line, LogKind kind) override {
    // The window's log pane cuts long lines; the page shows what it shows.
    dovurur_page_log(LimitLogLine(line).c_str(), kind == LogKind::kFailure ? 1 : 0);
  }
  void ShowWarning(const std::string& text) override { dovurur_page_warning(text.c_str()); }
};

}  // namespace
}  // namespace dovurur::web

extern "C" {

// The folder a package converts into, as the window proposes it.
EMSCRIPTEN_KEEPALIVE const char* dovurur_default_folder(const char* packagePath) {
  static std::string folder;
  folder = dovurur::DefaultOutputFolder(packagePath);
  return folder.c_str();
}

// The Convert button, with the package and the folder as the window has them.
EMSCRIPTEN_KEEPALIVE void dovurur_convert(const char* packagePath, const char* outputFolder) {
  dovurur::web::PageHost host;
  std::string folder = outputFolder;
  dovurur::RunConversion(host, packagePath, folder);
}

}  // extern "C"
