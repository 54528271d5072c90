// The main dialog driven with real messages: drops, clicks, keys, typing,
// the pickers, warning boxes, the log pane and the ways to close it.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "links.h"
#include "run_lines.h"
#include "test_support.h"

namespace dovurur::testing {
namespace {

const wchar_t kCaption[] = L"Dovurur v1.00 Beta By D.O.Z[Diduza]";

std::wstring W(const stdfs::path& p) { return p.wstring(); }

// A package with two records: a picture and the name list that renames it.
void WritePackage(const stdfs::path& path) {
  WriteBytes(U8(path), Record("a.bin", Encode("GIF89a-picture")) +
                           Record("list.xml",
                                  Encode("<list><item Name=\"笑脸\" FileName=\"a.bin\"/></list>")));
}

// The lines a clean run of that package logs into `folder` (ending with '\').
std::vector<std::wstring> CleanRunLines(const std::wstring& folder) {
  return {folder,
          L"output file : " + folder + L"a.bin",
          L"output file : " + folder + L"list.xml",
          L"文件总数：2.",
          L"xml : " + folder + L"list.xml",
          L"转换结束。",
          L"目标文件夹：" + folder};
}

void Drop(DialogRun& run, const std::vector<std::wstring>& paths) {
  run.Post(run.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)));
  run.Settle();
}

void Type(DialogRun& run, int id, const std::wstring& text) {
  for (wchar_t c : text) run.Post(run.Item(id), WM_CHAR, c, 1);
  run.Settle();
}

void ClearEdit(DialogRun& run, int id) {
  run.Post(run.Item(id), EM_SETSEL, 0, -1);
  run.Post(run.Item(id), WM_CHAR, VK_BACK, 1);
  run.Settle();
}

TEST(MainDialog, OpensEmptyCentredWithIconAndFocusOnConvert) {
  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  EXPECT_EQ(TextOf(run.hwnd()), kCaption);
  for (int id : {IDC_PACKAGE_PATH, IDC_OUTPUT_FOLDER, IDC_LOG})
    EXPECT_EQ(TextOf(run.Item(id)), L"") << id;
  EXPECT_EQ(run.PackagePath(), L"");
  EXPECT_EQ(run.OutputFolder(), L"");
  EXPECT_EQ(run.Focus(), run.Item(IDC_CONVERT));

  HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  EXPECT_EQ(run.DialogIcon(), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(run.hwnd(), WM_GETICON, ICON_BIG, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(run.hwnd(), WM_GETICON, ICON_SMALL, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(run.hwnd(), WM_QUERYDRAGICON, 0, 0)), icon);

  RECT window;
  ::GetWindowRect(run.hwnd(), &window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(run.hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  EXPECT_NEAR(window.left + window.right, monitor.rcWork.left + monitor.rcWork.right, 2);
  EXPECT_NEAR(window.top + window.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 2);

  run.Post(run.hwnd(), WM_COMMAND, IDCANCEL);
  EXPECT_EQ(run.Result(), IDCANCEL);
}

TEST(MainDialog, EscExitAndCloseBoxEndWithCancel) {
  struct Case {
    const char* name;
    void (*close)(DialogRun&);
  };
  const Case cases[] = {
      {"Esc",
       [](DialogRun& r) { r.Post(r.Focus() ? r.Focus() : r.hwnd(), WM_KEYDOWN, VK_ESCAPE, 1); }},
      {"Exit button", [](DialogRun& r) { r.Post(r.Item(IDCANCEL), BM_CLICK); }},
      {"close box", [](DialogRun& r) { r.Post(r.hwnd(), WM_SYSCOMMAND, SC_CLOSE); }},
  };
  for (const Case& c : cases) {
    DialogRun run;
    c.close(run);
    EXPECT_EQ(run.Result(), IDCANCEL) << c.name;
    EXPECT_FALSE(::IsWindow(run.hwnd())) << c.name;
  }
}

TEST(MainDialog, DropTakesOnlyAFirstItemThatIsAPackage) {
  TempDir dir;
  const std::wstring root = W(dir.path()) + L"\\";
  for (const char* name : {"one.ffl", "UPPER.FFL", "notes.txt", "set1.ffl.bak"}) {
    WriteBytes(dir / name, "x");
  }
  stdfs::create_directories(dir.path() / "data.ffl");
  WriteBytes(U8(dir.path() / "data.ffl" / "readme"), "x");

  struct Case {
    std::vector<std::wstring> items;
    std::wstring package;  // empty: the drop is ignored
    std::wstring folder;
  };
  const Case cases[] = {
      {{root + L"one.ffl"}, root + L"one.ffl", root + L"one"},
      {{root + L"UPPER.FFL"}, root + L"UPPER.FFL", root + L"UPPER"},
      {{root + L"one.ffl", root + L"notes.txt"}, root + L"one.ffl", root + L"one"},
      {{root + L"notes.txt", root + L"one.ffl"}, L"", L""},
      {{root + L"set1.ffl.bak"}, L"", L""},
      {{root + L"data.ffl\\readme"}, L"", L""},
  };
  for (const Case& c : cases) {
    DialogRun run;
    Drop(run, c.items);
    EXPECT_EQ(run.PackagePath(), c.package) << c.items.front();
    EXPECT_EQ(run.OutputFolder(), c.folder) << c.items.front();
    EXPECT_EQ(TextOf(run.Item(IDC_PACKAGE_PATH)), c.package) << c.items.front();
    EXPECT_EQ(TextOf(run.Item(IDC_OUTPUT_FOLDER)), c.folder) << c.items.front();
    EXPECT_EQ(TextOf(run.Item(IDC_LOG)), L"") << "a drop logs nothing";
  }
}

TEST(MainDialog, TypingSetsOnlyTheFolderAndAPackageReplacesIt) {
  TempDir dir;
  const std::wstring package = W(dir.path() / "pkg.ffl");
  WritePackage(dir.path() / "pkg.ffl");
  DialogRun run;
  Drop(run, {package});
  ClearEdit(run, IDC_OUTPUT_FOLDER);
  EXPECT_EQ(run.OutputFolder(), L"");
  EXPECT_EQ(run.PackagePath(), package);

  Type(run, IDC_OUTPUT_FOLDER, L"D:\\输出\\x");
  EXPECT_EQ(run.OutputFolder(), L"D:\\输出\\x");
  EXPECT_EQ(run.PackagePath(), package);

  Drop(run, {package});
  EXPECT_EQ(run.OutputFolder(), W(dir.path() / "pkg"));
  EXPECT_EQ(TextOf(run.Item(IDC_OUTPUT_FOLDER)), W(dir.path() / "pkg"));
}

TEST(MainDialog, WarningBoxesCarryTheirTextCaptionAndIcon) {
  TempDir dir;
  const std::wstring package = W(dir.path() / "gone.ffl");
  WriteBytes(U8(dir.path() / "gone.ffl"), "x");
  struct Case {
    const char* name;
    void (*prepare)(DialogRun&, const std::wstring& package);
    std::vector<std::wstring> warnings;
  };
  const Case cases[] = {
      {"nothing chosen", [](DialogRun&, const std::wstring&) {}, {L"请选择一个ffl文件。\n"}},
      {"folder cleared",
       [](DialogRun& r, const std::wstring& p) {
         Drop(r, {p});
         ClearEdit(r, IDC_OUTPUT_FOLDER);
       },
       {L"输出目录不能为空。\n"}},
      {"package removed after the drop",
       [](DialogRun& r, const std::wstring& p) {
         Drop(r, {p});
         std::filesystem::remove(p);
       },
       {L"打开文件失败。\n", L"打开list.xml文件失败。\n"}},
  };
  const HICON exclamation = ::LoadIconW(nullptr, IDI_EXCLAMATION);
  for (const Case& c : cases) {
    DialogRun run;
    c.prepare(run, package);
    run.Click(IDC_CONVERT);
    for (const std::wstring& expected : c.warnings) {
      Box box = run.DismissBox();
      ASSERT_NE(box.hwnd, nullptr) << c.name;
      EXPECT_EQ(box.text, expected) << c.name;
      EXPECT_EQ(box.owner, run.hwnd()) << c.name;
      EXPECT_EQ(box.icon, exclamation) << c.name;
      EXPECT_EQ(box.buttons, 1) << c.name;
      EXPECT_NE(box.okButton, nullptr) << c.name;
    }
    EXPECT_EQ(run.FindBox().hwnd, nullptr) << c.name << ": no further box";
  }
  EXPECT_FALSE(Exists(U8(dir.path() / "gone")))
      << "a package that cannot be opened makes no folder";
}

TEST(MainDialog, LogShowsTwoRunsLineByLine) {
  TempDir dir;
  WritePackage(dir.path() / "pkg.ffl");
  DialogRun run;
  Drop(run, {W(dir.path() / "pkg.ffl")});
  run.Click(IDC_CONVERT);
  const std::wstring first = W(dir.path() / "pkg") + L"\\";
  EXPECT_EQ(TextOf(run.Item(IDC_LOG)), Joined(CleanRunLines(first)));
  EXPECT_TRUE(Exists(U8(dir.path() / "pkg" / stdfs::u8path("笑脸.gif"))));
  EXPECT_EQ(run.OutputFolder(), first) << "the run keeps the backslash it appended";
  EXPECT_EQ(TextOf(run.Item(IDC_OUTPUT_FOLDER)), W(dir.path() / "pkg")) << "the edit is left alone";

  // A second run, into a typed folder with a '%' that must show unchanged.
  ClearEdit(run, IDC_OUTPUT_FOLDER);
  const std::wstring typed = W(dir.path() / "out%s") + L"\\";
  Type(run, IDC_OUTPUT_FOLDER, typed);
  run.Click(IDC_CONVERT);
  std::vector<std::wstring> both = CleanRunLines(first);
  for (auto& l : CleanRunLines(typed)) both.push_back(l);
  EXPECT_EQ(TextOf(run.Item(IDC_LOG)), Joined(both));
  EXPECT_EQ(run.OutputFolder(), typed) << "a folder ending with a backslash gets no second one";

  // The view follows the last line.
  HWND log = run.Item(IDC_LOG);
  LRESULT lines = ::SendMessageW(log, EM_GETLINECOUNT, 0, 0);
  LRESULT top = ::SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(top, 0);
  EXPECT_GE(top + 5, lines - 1) << "the last line is in view";
}

TEST(MainDialog, LinesLongerThan1023AreCut) {
  TempDir dir;
  WritePackage(dir.path() / "pkg.ffl");
  std::wstring folder = W(dir.path());
  for (int i = 0; i < 12; ++i) folder += L"\\" + std::wstring(90, static_cast<wchar_t>(L'a' + i));
  ASSERT_GT(folder.size(), 1100u);

  DialogRun run;
  Drop(run, {W(dir.path() / "pkg.ffl")});
  ClearEdit(run, IDC_OUTPUT_FOLDER);
  ::SendMessageW(run.Item(IDC_OUTPUT_FOLDER), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(folder.c_str()));
  ASSERT_EQ(run.OutputFolder(), folder);
  run.Click(IDC_CONVERT);
  const std::wstring text = TextOf(run.Item(IDC_LOG));
  EXPECT_EQ(text, Joined(CleanRunLines(folder + L"\\")));
  EXPECT_EQ(text.find(L"\r\n"), 1023u);
}

// Every text the log pane takes with EM_REPLACESEL, in order.
class PaneBatches {
 public:
  explicit PaneBatches(DialogRun& run) : run_(run) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_log = run.Item(IDC_LOG);
    s_batches.clear();
    run.OnDialogThread([this] {
      hook_ = ::SetWindowsHookExW(WH_CALLWNDPROC, &Hook, nullptr, ::GetCurrentThreadId());
    });
  }
  PaneBatches(const PaneBatches&) = delete;
  PaneBatches& operator=(const PaneBatches&) = delete;
  ~PaneBatches() {
    if (!run_.finished()) run_.OnDialogThread([this] { ::UnhookWindowsHookEx(hook_); });
  }
  std::vector<std::wstring> Taken() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_batches;
  }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    auto* call = reinterpret_cast<CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == EM_REPLACESEL) {
      std::lock_guard<std::mutex> lock(s_mutex);
      if (call->hwnd == s_log)
        s_batches.emplace_back(reinterpret_cast<const wchar_t*>(call->lParam));
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }

  DialogRun& run_;
  HHOOK hook_ = nullptr;
  static inline std::mutex s_mutex;
  static inline HWND s_log = nullptr;
  static inline std::vector<std::wstring> s_batches;
};

// The log pane's clock, replaced for a test by one that moves on by `step`
// ms at every reading. It starts just short of the 32-bit wrap, which the
// pane must take in its stride.
class SteppingClock {
 public:
  explicit SteppingClock(DWORD step) {
    s_ticks = 0xFFFFFFFFu - 150;
    s_step = step;
    dovurur::ui::g_tickCount = &Read;
  }
  SteppingClock(const SteppingClock&) = delete;
  SteppingClock& operator=(const SteppingClock&) = delete;
  ~SteppingClock() { dovurur::ui::g_tickCount = &::GetTickCount; }

 private:
  static DWORD WINAPI Read() { return s_ticks += s_step; }
  static inline std::atomic<DWORD> s_ticks{0};
  static inline std::atomic<DWORD> s_step{0};
};

std::size_t CountLines(const std::wstring& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos;
       at = text.find(L"\r\n", at + 2))
    ++n;
  return n;
}

// The pane is drawn and shows its last line: the first visible line is
// within a pane's height of the end.
void ExpectScrolledToTheEnd(HWND log, const char* what) {
  EXPECT_TRUE(::IsWindowVisible(log)) << what << ": the pane is not drawn";
  LRESULT lines = ::SendMessageW(log, EM_GETLINECOUNT, 0, 0);
  LRESULT top = ::SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(top, 0) << what;
  EXPECT_GE(top + 8, lines - 1) << what << ": the last line is not in view";
}

TEST(MainDialog, ARunsLinesReachThePaneInBatchesPacedByTheClock) {
  TempDir dir;
  const stdfs::path package = dir.path() / "many.ffl";
  WriteManyPictures(package, 150, true);
  const std::vector<std::wstring> lines = CoreLines(package, dir.path() / "many");
  ASSERT_EQ(lines.size(), 150u + 1 + 5);
  const std::wstring expected = Joined(lines);

  // With the clock moving `step` ms per reading (one at the start, one per
  // line), the pane takes the queue as soon as 100 ms have passed since it
  // last did; the clock standing still leaves the whole run for the end.
  for (DWORD step : {0u, 10u, 35u, 250u}) {
    SCOPED_TRACE(step);
    SteppingClock clock(step);
    DialogRun run;
    PaneBatches batches(run);
    Drop(run, {W(package)});
    run.Click(IDC_CONVERT);
    const std::vector<std::wstring> taken = batches.Taken();
    EXPECT_EQ(TextOf(run.Item(IDC_LOG)), expected) << "the pane differs from line-by-line text";
    std::wstring joined;
    for (const std::wstring& batch : taken) {
      joined += batch;
      EXPECT_TRUE(batch.size() >= 2 && batch.compare(batch.size() - 2, 2, L"\r\n") == 0)
          << "a batch of whole lines";
    }
    EXPECT_EQ(joined, expected);
    const std::size_t perBatch = step == 0 ? lines.size() : (100 + step - 1) / step;
    EXPECT_EQ(taken.size(), (lines.size() + perBatch - 1) / perBatch);
    for (std::size_t i = 0; i + 1 < taken.size(); ++i)
      EXPECT_EQ(CountLines(taken[i]), perBatch) << "batch " << i;
    ExpectScrolledToTheEnd(run.Item(IDC_LOG), "after the run");
    stdfs::remove_all(dir.path() / "many");
  }
}

TEST(MainDialog, AWarningBoxComesUpOverEveryLineLoggedBeforeIt) {
  TempDir dir;
  // No name list in the package: reading it fails after the files are written.
  const stdfs::path package = dir.path() / "nolist.ffl";
  WriteManyPictures(package, 120, false);
  const std::vector<std::wstring> lines = CoreLines(package, dir.path() / "nolist");
  const std::vector<std::wstring> shown = LinesBeforeTheBox(lines);
  ASSERT_FALSE(shown.empty());

  // The clock stands still: nothing but the box itself puts the lines in.
  SteppingClock clock(0);
  DialogRun run;
  Drop(run, {W(package)});
  run.Post(run.Item(IDC_CONVERT), BM_CLICK);
  Box box;
  ASSERT_TRUE(WaitUntil([&] { return (box = run.FindBox()).hwnd != nullptr; }));
  EXPECT_EQ(box.text, L"打开list.xml文件失败。\n");
  // Read while the box is up: its own message loop answers for the pane.
  EXPECT_EQ(TextOf(run.Item(IDC_LOG)), Joined(shown));
  ExpectScrolledToTheEnd(run.Item(IDC_LOG), "under the box");
  run.DismissBox();
  EXPECT_EQ(TextOf(run.Item(IDC_LOG)), Joined(lines));
}

TEST(MainDialog, ALineLoggedOutsideARunShowsAtOnceScrolledToTheEnd) {
  TempDir dir;
  const stdfs::path package = dir.path() / "many.ffl";
  WriteManyPictures(package, 60, true);
  const std::vector<std::wstring> lines = CoreLines(package, dir.path() / "many");
  SteppingClock clock(0);
  DialogRun run;
  PaneBatches batches(run);
  Drop(run, {W(package)});
  run.Click(IDC_CONVERT);
  ASSERT_EQ(TextOf(run.Item(IDC_LOG)), Joined(lines));
  ASSERT_EQ(batches.Taken().size(), 1u);

  // The line a failed drop logs; the call returns with it in the pane.
  run.AppendLog(L"Drop file malloc error.");
  EXPECT_EQ(TextOf(run.Item(IDC_LOG)), Joined(lines) + L"Drop file malloc error.\r\n");
  EXPECT_EQ(batches.Taken().back(), L"Drop file malloc error.\r\n");
  ExpectScrolledToTheEnd(run.Item(IDC_LOG), "after the line");
}

TEST(MainDialog, ALongLineIsCutBeforeACharacterThatWouldNotFit) {
  TempDir dir;
  WritePackage(dir.path() / "pkg.ffl");
  // A character outside the BMP takes two units: ending at unit 1023 it
  // fits, across the cut it goes whole, as the command line cuts it.
  for (std::size_t before : {1021u, 1022u}) {
    std::wstring folder = W(dir.path()) + L"\\";
    folder.resize(before, L'a');
    folder += L"\U0001F600tail";
    DialogRun run;
    Drop(run, {W(dir.path() / "pkg.ffl")});
    ClearEdit(run, IDC_OUTPUT_FOLDER);
    ::SendMessageW(run.Item(IDC_OUTPUT_FOLDER), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(folder.c_str()));
    run.Click(IDC_CONVERT);
    const std::wstring text = TextOf(run.Item(IDC_LOG));
    const std::wstring first = text.substr(0, text.find(L"\r\n"));
    const std::wstring line = folder + L"\\";
    const std::u16string cut = Utf8ToUtf16(
        LimitLogLine(Utf16ToUtf8(reinterpret_cast<const char16_t*>(line.data()), line.size())));
    EXPECT_EQ(first, std::wstring(cut.begin(), cut.end())) << before;
    EXPECT_EQ(first.size(), before == 1021 ? 1023u : 1022u) << before;
  }
}

TEST(MainDialog, ThePaneWrapsLongLinesAfterWhiteSpace) {
  // Hyphens, slashes and backslashes are no places to wrap, as in a path.
  std::wstring line;
  for (int i = 0; i < 12; ++i) line += L"alpha-beta/gamma\\delta" + std::to_wstring(i) + L" ";
  line += L"end";
  DialogRun run;
  run.AppendLog(line.c_str());
  HWND log = run.Item(IDC_LOG);
  const std::wstring text = TextOf(log);
  ASSERT_EQ(text, line + L"\r\n");
  const LRESULT rows = ::SendMessageW(log, EM_GETLINECOUNT, 0, 0);
  ASSERT_GE(rows, 4) << "the line does not wrap";
  // Each row after the first starts a word; the last row is the empty one
  // after the line's end.
  for (LRESULT row = 1; row + 1 < rows; ++row) {
    const LRESULT at = ::SendMessageW(log, EM_LINEINDEX, static_cast<WPARAM>(row), 0);
    ASSERT_GT(at, 0);
    EXPECT_EQ(text[static_cast<std::size_t>(at) - 1], L' ')
        << "row " << row << " starts inside a word: " << text.substr(static_cast<std::size_t>(at));
  }

  // The rule itself, as the control asks it: the word before, the word
  // after, and whether a character separates words.
  wchar_t sample[] = L"ab  cd\tef";
  const int n = static_cast<int>(wcslen(sample));
  struct Case {
    int index, code, expected;
  } cases[] = {
      {5, WB_LEFT, 4},        {4, WB_LEFT, 0},        {1, WB_LEFT, 0},
      {0, WB_LEFT, 0},        {n, WB_LEFT, 7},        {0, WB_RIGHT, 4},
      {4, WB_RIGHT, 7},       {8, WB_RIGHT, n},       {n, WB_RIGHT, n},
      {2, WB_ISDELIMITER, 1}, {6, WB_ISDELIMITER, 1}, {0, WB_ISDELIMITER, 0},
      {n, WB_ISDELIMITER, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dovurur::ui::LogWordBreak(sample, c.index, n, c.code), c.expected)
        << "index " << c.index << " code " << c.code;
}

TEST(MainDialog, EnterInEachEditConverts) {
  for (int id : {IDC_PACKAGE_PATH, IDC_OUTPUT_FOLDER, IDC_LOG}) {
    TempDir dir;
    WritePackage(dir.path() / "pkg.ffl");
    DialogRun run;
    Drop(run, {W(dir.path() / "pkg.ffl")});
    run.Post(run.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(run.Item(id)), TRUE);
    run.Settle();
    ASSERT_EQ(run.Focus(), run.Item(id));
    run.Post(run.Item(id), WM_KEYDOWN, VK_RETURN, 1);
    run.Post(run.Item(id), WM_KEYUP, VK_RETURN, 0xC0000001);
    run.Settle();
    run.Settle();  // the multi-line edit passes Enter on through one more message
    EXPECT_EQ(TextOf(run.Item(IDC_LOG)), Joined(CleanRunLines(W(dir.path() / "pkg") + L"\\")))
        << id;
  }
}

TEST(MainDialog, OpenAndBrowseCancelledChangeNothing) {
  TempDir dir;
  WritePackage(dir.path() / "pkg.ffl");
  for (int button : {IDC_OPEN, IDC_BROWSE}) {
    DialogRun run;
    Drop(run, {W(dir.path() / "pkg.ffl")});
    run.Click(button);
    HWND picker = run.WaitForPopup();
    ASSERT_NE(picker, nullptr) << button;
    run.Post(picker, WM_COMMAND, IDCANCEL);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(picker); })) << button;
    run.Settle();
    EXPECT_EQ(run.PackagePath(), W(dir.path() / "pkg.ffl")) << button;
    EXPECT_EQ(run.OutputFolder(), W(dir.path() / "pkg")) << button;
    EXPECT_EQ(TextOf(run.Item(IDC_PACKAGE_PATH)), W(dir.path() / "pkg.ffl")) << button;
    EXPECT_EQ(TextOf(run.Item(IDC_OUTPUT_FOLDER)), W(dir.path() / "pkg")) << button;
  }
}

TEST(MainDialog, BrowseStoresTheFolderWithOneBackslash) {
  TempDir dir;
  stdfs::create_directories(dir.path() / "out");
  DialogRun run;
  run.Click(IDC_BROWSE);
  HWND picker = run.WaitForPopup();
  ASSERT_NE(picker, nullptr);
  const std::wstring chosen = W(dir.path() / "out");
  HWND tree = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (tree = FolderTree(picker)) != nullptr; }));
  // The picker may fill its tree after it shows, and a selection asked for
  // before finds no item: ask until the folder is the one selected.
  ASSERT_TRUE(WaitUntil([&] {
    ::SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(chosen.c_str()));
    return SelectedItemText(tree) == L"out";
  })) << "the picker never selected the folder";
  run.Settle();
  ASSERT_EQ(SelectedItemText(tree), L"out") << "the picker's selection was replaced";
  run.Post(picker, WM_COMMAND, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(picker); }));
  run.Settle();
  EXPECT_EQ(run.OutputFolder(), chosen + L"\\");
  EXPECT_EQ(TextOf(run.Item(IDC_OUTPUT_FOLDER)), chosen + L"\\");
  EXPECT_EQ(run.PackagePath(), L"");
}

TEST(MainDialog, OpenTakesTheTypedFileAndItsDefaultFolder) {
  TempDir dir;
  stdfs::create_directories(dir.path() / "my.data");
  WritePackage(dir.path() / "my.data" / "set1.old.ffl");
  const std::wstring package = W(dir.path() / "my.data" / "set1.old.ffl");
  DialogRun run;
  // A folder typed before is replaced by the package's default folder.
  Type(run, IDC_OUTPUT_FOLDER, L"D:\\typed");
  run.Click(IDC_OPEN);
  HWND picker = run.WaitForPopup();
  ASSERT_NE(picker, nullptr);
  HWND edit = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (edit = FileNameEdit(picker)) != nullptr; }))
      << "no file-name box";
  for (wchar_t c : package) run.Post(edit, WM_CHAR, c, 1);
  ASSERT_TRUE(WaitUntil([&] { return TextOf(edit) == package; }))
      << "the file-name box did not take the path";
  run.Post(edit, WM_KEYDOWN, VK_RETURN, 1);
  run.Post(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
  ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(picker); })) << "Enter did not accept the file";
  run.Settle();
  const std::wstring folder = W(dir.path() / "my.data" / "set1.old");
  EXPECT_EQ(run.PackagePath(), package);
  EXPECT_EQ(run.OutputFolder(), folder);
  EXPECT_EQ(TextOf(run.Item(IDC_PACKAGE_PATH)), package);
  EXPECT_EQ(TextOf(run.Item(IDC_OUTPUT_FOLDER)), folder);
  EXPECT_EQ(TextOf(run.Item(IDC_LOG)), L"") << "choosing a package logs nothing";
}

// Under Wine the minimised window has an empty client area far off the
// screen, so the icon itself cannot be seen; what can be watched is that its
// painting takes the minimised path: the icon's background erase, sent with
// the dialog's own paint DC.
HWND s_dialog;
std::atomic<int> s_erases;
std::atomic<bool> s_dialogDc;

LRESULT CALLBACK CountIconErases(int code, WPARAM w, LPARAM l) {
  auto* call = reinterpret_cast<CWPSTRUCT*>(l);
  if (code == HC_ACTION && call->hwnd == s_dialog && call->message == WM_ICONERASEBKGND) {
    ++s_erases;
    s_dialogDc = ::WindowFromDC(reinterpret_cast<HDC>(call->wParam)) == s_dialog;
  }
  return ::CallNextHookEx(nullptr, code, w, l);
}

TEST(MainDialog, MinimisedPaintingErasesTheIconBackground) {
  DialogRun run;
  s_dialog = run.hwnd();
  s_erases = 0;
  s_dialogDc = false;
  HHOOK hook = nullptr;
  // Painted at once, on the dialog's thread: no event of the display can
  // come in between and change the window's state first.
  auto paint = [&](bool minimiseFirst) {
    bool iconic = false;
    run.OnDialogThread([&] {
      if (minimiseFirst) ::ShowWindow(s_dialog, SW_MINIMIZE);
      iconic = ::IsIconic(s_dialog) != FALSE;
      ::RedrawWindow(s_dialog, nullptr, nullptr,
                     RDW_INTERNALPAINT | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    });
    run.Settle();
    return iconic;
  };
  run.OnDialogThread([&] {
    hook = ::SetWindowsHookExW(WH_CALLWNDPROC, &CountIconErases, nullptr, ::GetCurrentThreadId());
  });
  // The hook goes and the window comes back however the test ends, a failed
  // assertion included: no hook outlives its test.
  struct Restore {
    DialogRun& run;
    HHOOK& hook;
    ~Restore() {
      run.OnDialogThread([&] {
        ::UnhookWindowsHookEx(hook);
        ::ShowWindow(s_dialog, SW_RESTORE);
      });
    }
  } restore{run, hook};
  ASSERT_FALSE(paint(false));
  EXPECT_EQ(s_erases, 0) << "a window that is not minimised paints as usual";

  ASSERT_TRUE(paint(true)) << "the window did not minimise";
  EXPECT_GE(s_erases, 1) << "the minimised window's painting did not erase the icon's background";
  EXPECT_TRUE(s_dialogDc) << "the erase did not carry the dialog's paint DC";
}

struct ShellCall {
  HWND owner;
  std::wstring verb, file;
  bool noParameters, noDirectory;
  INT show;
};
std::mutex g_shellMutex;
std::vector<ShellCall> g_shellCalls;

HINSTANCE WINAPI RecordShellExecute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                    LPCWSTR directory, INT show) {
  std::lock_guard<std::mutex> lock(g_shellMutex);
  g_shellCalls.push_back({owner, verb ? verb : L"", file ? file : L"", parameters == nullptr,
                          directory == nullptr, show});
  return reinterpret_cast<HINSTANCE>(42);
}

// Clicks the link element of a SysLink control with the mouse.
void ClickLink(DialogRun& run, int id) {
  HWND link = run.Item(id);
  RECT client;
  ::GetClientRect(link, &client);
  POINT at{-1, -1};
  for (int x = 0; x < client.right && at.x < 0; ++x) {
    LHITTESTINFO hit{};
    hit.pt = {x, client.bottom / 2};
    if (::SendMessageW(link, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)))
      at = {x + 3, client.bottom / 2};
  }
  ASSERT_GE(at.x, 0) << "no link element in control " << id;
  run.Post(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  run.Post(link, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  run.Settle();
}

TEST(MainDialog, LinksOpenTheirUrlsThroughTheShell) {
  // The shell comes back however the test ends, a failed assertion included.
  struct RecordShell {
    RecordShell() { dovurur::ui::g_shellExecute = &RecordShellExecute; }
    ~RecordShell() { dovurur::ui::g_shellExecute = &::ShellExecuteW; }
  } recordShell;
  struct Case {
    int id;
    const wchar_t* url;
    const char* visible;
  };
  const Case cases[] = {{IDC_MAKER_LINK, DOVURUR_MAKER_URL, DOVURUR_MAKER_LINK_TEXT},
                        {IDC_BLOG_LINK, DOVURUR_BLOG_URL, DOVURUR_BLOG_LINK_TEXT}};
  for (const Case& c : cases) {
    g_shellCalls.clear();
    DialogRun run;
    ClickLink(run, c.id);
    std::lock_guard<std::mutex> lock(g_shellMutex);
    ASSERT_EQ(g_shellCalls.size(), 1u) << c.id;
    const ShellCall& call = g_shellCalls.front();
    EXPECT_EQ(call.owner, nullptr);
    EXPECT_EQ(call.verb, L"open");
    EXPECT_EQ(call.file, c.url);
    EXPECT_TRUE(call.noParameters);
    EXPECT_TRUE(call.noDirectory);
    EXPECT_EQ(call.show, SW_SHOWNORMAL);
    // The visible link text is the same URL.
    std::string visible = c.visible;
    std::wstring inLink(visible.begin() + static_cast<long>(visible.find("<a>") + 3),
                        visible.begin() + static_cast<long>(visible.find("</a>")));
    EXPECT_EQ(inLink, c.url);
  }
}

}  // namespace
}  // namespace dovurur::testing
