// Dovurur.exe itself: its resources as the Windows loader finds them, and a
// start in a window, a screenshot, and Esc ending the process.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/text.h"
#include "exe_driver.h"
#include "gtest/gtest.h"
#include "links.h"
#include "res/resource.h"
#include "run_lines.h"

namespace {

using namespace dovurur::testing;

// Read back as the dialog template's caption, and looked up again after Esc to show that no such
// window remains.
const wchar_t kCaption[] = L"Dovurur v1.00 Beta By D.O.Z[Diduza]";
// The framework's Help command; the test does not include the framework.
constexpr WORD ID_HELP_COMMAND = 0xE146;

// A path from the build's environment, as Windows sees it (Unix paths are on Z:).
std::wstring WindowsPath(const char* variable) {
  // An unset variable gives an empty path, which the fixture's SetUp turns into a failed
  // assertion.
  const char* value = std::getenv(variable);
  return value == nullptr ? L"" : WindowsPathOf(value);
}

// Maps the built exe as data only, so the loader's own lookup finds its resources without any of
// its code running.
class ExeResources : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = WindowsPath("DOVURUR_EXE");
    ASSERT_FALSE(path_.empty()) << "DOVURUR_EXE is not set";
    module_ = ::LoadLibraryExW(path_.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << std::string(path_.begin(), path_.end());
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed assertion, so the handle may still be
    // null.
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  // The language must match exactly, with no fallback; a missing resource gives an empty string,
  // which each test asserts against. The bytes are copied out, so they stay usable after
  // FreeLibrary.
  std::string Resource(LPCWSTR type, int id, WORD language) {
    HRSRC found = ::FindResourceExW(module_, type, MAKEINTRESOURCEW(id), language);
    if (found == nullptr) return {};
    auto* data = static_cast<const char*>(::LockResource(::LoadResource(module_, found)));
    return std::string(data, ::SizeofResource(module_, found));
  }

  std::wstring path_;
  HMODULE module_ = nullptr;
};

// Reads a resource the way the loader lays it out.
class Reader {
 public:
  // Holds a reference: the string must outlive the reader.
  explicit Reader(const std::string& data) : data_(data) {}
  template <class T>
  T Get() {
    T value{};
    // A read past the end yields a zeroed value but still advances pos_. For example, with 2 bytes
    // left, Get<DWORD> returns 0, moves 4, and Done() then turns true.
    if (pos_ + sizeof(T) <= data_.size()) std::memcpy(&value, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }
  std::wstring String() {
    std::wstring s;
    // wchar_t is 2 bytes on Windows, matching the template's UTF-16. The loop stops at a zero
    // character, or once a read has gone past the end.
    for (wchar_t c; (c = Get<wchar_t>()) != 0 && pos_ <= data_.size();) s += c;
    return s;
  }
  // A name-or-ordinal field: "#n" for an ordinal.
  std::wstring NameOrOrdinal() {
    std::size_t at = pos_;
    // A 0xFFFF word marks an ordinal whose number follows, so FFFF 0080 reads as "#128". Otherwise
    // the word is rewound and read again as the string's first character, so a lone zero word
    // gives "".
    if (Get<WORD>() == 0xFFFF) return L"#" + std::to_wstring(Get<WORD>());
    pos_ = at;
    return String();
  }
  // Rounds up to a multiple of 4, so 37 becomes 40 and 40 stays 40.
  void AlignDword() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
  bool Done() const { return pos_ >= data_.size(); }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

TEST_F(ExeResources, DialogTemplateFieldByField) {
  std::string data =
      Resource(RT_DIALOG, IDD_MAIN_DIALOG, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_FALSE(data.empty()) << "no dialog 102 in language 2052";
  Reader r(data);
  // Version 1 with signature 0xFFFF marks the extended template, which has help ids and DWORD
  // control ids.
  EXPECT_EQ(r.Get<WORD>(), 1);
  EXPECT_EQ(r.Get<WORD>(), 0xFFFF) << "extended format";
  // Help id comes first, then the extended style, then the style.
  EXPECT_EQ(r.Get<DWORD>(), 0u);
  EXPECT_EQ(r.Get<DWORD>(), static_cast<DWORD>(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES));
  EXPECT_EQ(r.Get<DWORD>(), static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                               WS_MINIMIZEBOX | DS_SETFONT | DS_FIXEDSYS));
  WORD count = r.Get<WORD>();
  // An assertion, not an expectation: the loop below reads exactly the 14 controls listed.
  ASSERT_EQ(count, 14);
  EXPECT_EQ(r.Get<short>(), 0);
  EXPECT_EQ(r.Get<short>(), 0);
  EXPECT_EQ(r.Get<short>(), 239);
  EXPECT_EQ(r.Get<short>(), 241);
  EXPECT_EQ(r.NameOrOrdinal(), L"") << "no menu";
  EXPECT_EQ(r.NameOrOrdinal(), L"") << "the standard dialog class";
  EXPECT_EQ(r.String(), kCaption);
  // Point size 9, weight 0, no italic, charset 1 (DEFAULT_CHARSET), then the typeface; these are
  // read only because DS_SETFONT is in the style.
  EXPECT_EQ(r.Get<WORD>(), 9);
  EXPECT_EQ(r.Get<WORD>(), 0);
  EXPECT_EQ(r.Get<BYTE>(), 0);
  EXPECT_EQ(r.Get<BYTE>(), 1);
  EXPECT_EQ(r.String(), L"MS Shell Dlg");

  // One extended dialog item as the loop reads it; the entries below must be in template order,
  // since the reader only moves forward.
  struct Control {
    int id;
    std::wstring cls, text;
    DWORD style, exStyle;
    short x, y, cx, cy;
  };
  const DWORD kChild = WS_CHILD | WS_VISIBLE;
  // Class ordinals 128, 129 and 130 are the predefined button, edit and static classes. For the
  // icon and bitmap statics the text is a resource ordinal, not words.
  const Control expected[] = {
      {IDC_CONVERT, L"#128", L"转换", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 186, 143, 42, 15},
      {IDCANCEL, L"#128", L"退出", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 186, 160, 42, 15},
      {-1, L"#128", L"", kChild | BS_GROUPBOX, 0, 7, 98, 225, 80},
      {IDC_MAKER_LINK, L"SysLink", dovurur::Utf8ToWide(DOVURUR_MAKER_LINK_TEXT),
       kChild | WS_TABSTOP, 0, 43, 143, 123, 8},
      {IDC_BLOG_LINK, L"SysLink", dovurur::Utf8ToWide(DOVURUR_BLOG_LINK_TEXT), kChild | WS_TABSTOP,
       0, 43, 159, 124, 8},
      {IDC_PACKAGE_PATH, L"#129", L"", kChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL,
       WS_EX_STATICEDGE | WS_EX_ACCEPTFILES, 45, 108, 159, 12},
      {-1, L"#130", L"*.ffl 文件:", kChild | WS_GROUP | SS_LEFT, 0, 9, 109, 32, 10},
      {IDC_OPEN, L"#128", L"打开", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 205, 107, 25, 12},
      {IDC_OUTPUT_FOLDER, L"#129", L"", kChild | WS_TABSTOP | ES_AUTOHSCROLL,
       WS_EX_STATICEDGE | WS_EX_ACCEPTFILES, 44, 125, 160, 12},
      {-1, L"#130", L"输出目录：", kChild | WS_GROUP | SS_LEFT, 0, 9, 127, 34, 9},
      {IDC_BROWSE, L"#128", L"浏览", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 205, 125, 25, 12},
      {-1, L"#130", L"#128", kChild | SS_ICON, WS_EX_TRANSPARENT, 14, 142, 20, 20},
      {-1, L"#130", L"#129", kChild | SS_BITMAP | SS_SUNKEN, 0, 7, 7, 225, 91},
      {IDC_LOG, L"#129", L"",
       kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
       WS_EX_ACCEPTFILES, 7, 180, 225, 54},
  };
  for (const Control& c : expected) {
    // Each item starts on a DWORD boundary, so padding may follow the header's typeface or the
    // previous item's creation-data word.
    r.AlignDword();
    SCOPED_TRACE(c.id);
    EXPECT_EQ(r.Get<DWORD>(), 0u) << "help id";
    EXPECT_EQ(r.Get<DWORD>(), c.exStyle);
    EXPECT_EQ(r.Get<DWORD>(), c.style);
    EXPECT_EQ(r.Get<short>(), c.x);
    EXPECT_EQ(r.Get<short>(), c.y);
    EXPECT_EQ(r.Get<short>(), c.cx);
    EXPECT_EQ(r.Get<short>(), c.cy);
    // A static with id -1 is stored as 0xFFFFFFFF, which the cast to int turns back into -1.
    EXPECT_EQ(static_cast<int>(r.Get<DWORD>()), c.id);
    // The resource compiler stores class names upper-case; the system looks
    // classes up without regard to case.
    EXPECT_EQ(_wcsicmp(r.NameOrOrdinal().c_str(), c.cls.c_str()), 0);
    // Read as a name-or-ordinal, so that the image statics' ordinal texts compare as "#128" and
    // "#129".
    EXPECT_EQ(r.NameOrOrdinal(), c.text);
    EXPECT_EQ(r.Get<WORD>(), 0) << "no creation data";
  }
  // Any bytes left after the fourteenth item would mean more controls than listed.
  EXPECT_TRUE(r.Done());
}

TEST_F(ExeResources, ManifestAsksForCommonControls6) {
  // Type 24 is the manifest resource type.
  std::string manifest =
      Resource(MAKEINTRESOURCEW(24), 1, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_FALSE(manifest.empty()) << "no manifest 1 in language 1033";
  // rfind with position 0 matches only at the very start, so this is a prefix check.
  EXPECT_EQ(
      manifest.rfind(
          "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n", 0),
      0u);
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    if (manifest[i] == '\n') {
      // The i > 0 guard keeps a newline at offset 0 from reading before the string.
      ASSERT_TRUE(i > 0 && manifest[i - 1] == '\r') << "every line ends with CR LF";
    }
  }
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\">"),
            std::string::npos);
  // The architecture is the build's own: x86 in the 32-bit build that ships.
  const std::string arch = sizeof(void*) == 4 ? "x86" : "amd64";
  EXPECT_NE(
      manifest.find("<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
                    "version=\"6.0.0.0\" processorArchitecture=\"" +
                    arch + "\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\">"),
      std::string::npos)
      << manifest;
  // If trustInfo were missing, find would return npos, which is not less than any found position,
  // so this fails.
  EXPECT_LT(manifest.find("<trustInfo"), manifest.find("<dependency>"));
}

// Checks the raw resource in language 2052, then reads the same block through the version API.
TEST_F(ExeResources, VersionBlock) {
  std::string block = Resource(RT_VERSION, 1, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_FALSE(block.empty()) << "no version block 1 in language 2052";
  DWORD ignored = 0;
  // The size is asked for first, so the buffer can hold the whole block; the second out value is
  // unused.
  DWORD size = ::GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path_.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  // 0x3F covers every VS_FF flag, and no flag is set. OS 4 is VOS__WINDOWS32, and type 1 is
  // VFT_APP.
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 4u);
  EXPECT_EQ(fixed->dwFileType, 1u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // One language and code-page pair of two WORDs: 0x0804 is 2052, the resources' language, and
  // 0x03A8 is code page 936.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 0x03A8);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileDescription", L"Dovurur"},  {L"FileVersion", L"1.0.0.1"},
      {L"InternalName", L"Dovurur.exe"}, {L"OriginalFilename", L"Dovurur.exe"},
      {L"ProductName", L"Dovurur"},      {L"ProductVersion", L"1.0.0.1"},
  };
  for (const auto& [key, value] : strings) {
    wchar_t* text = nullptr;
    // The string table is keyed by that pair in hex, language first.
    std::wstring query = std::wstring(L"\\StringFileInfo\\080403a8\\") + key;
    ASSERT_TRUE(
        ::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << key;
    EXPECT_STREQ(text, value);
  }
}

TEST_F(ExeResources, IconGroupAndBanner) {
  std::string group =
      Resource(RT_GROUP_ICON, IDR_MAINFRAME, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_FALSE(group.empty());
  Reader r(group);
  // Icon group header: reserved 0, type 1 for icons, then the image count.
  EXPECT_EQ(r.Get<WORD>(), 0);
  EXPECT_EQ(r.Get<WORD>(), 1);
  WORD count = r.Get<WORD>();
  std::vector<std::pair<int, int>> images;  // size, bits
  for (WORD i = 0; i < count; ++i) {
    // Each 14-byte entry holds width, height, colour count, reserved, planes, bit count, byte size
    // and resource id; only the size and bits are kept.
    BYTE w = r.Get<BYTE>(), h = r.Get<BYTE>();
    r.Get<BYTE>();
    r.Get<BYTE>();
    r.Get<WORD>();
    WORD bits = r.Get<WORD>();
    r.Get<DWORD>();
    r.Get<WORD>();
    EXPECT_EQ(w, h);
    // A width byte of 0 stands for 256.
    images.push_back({w == 0 ? 256 : w, bits});
  }
  const std::vector<std::pair<int, int>> expected = {
      {16, 1}, {32, 1}, {48, 1},  {16, 4},  {24, 4},  {32, 4},  {48, 4},  {16, 8},   {24, 8},
      {32, 8}, {48, 8}, {16, 32}, {24, 32}, {32, 32}, {48, 32}, {64, 32}, {128, 32}, {256, 32}};
  EXPECT_EQ(images, expected);

  std::string bitmap =
      Resource(RT_BITMAP, IDB_BANNER, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_GE(bitmap.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  // A bitmap resource starts directly with its info header; there is no file header to skip.
  std::memcpy(&header, bitmap.data(), sizeof header);
  EXPECT_EQ(header.biWidth, 394);
  EXPECT_EQ(header.biHeight, 159);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  // 3780 pixels per metre is 96 dots per inch.
  EXPECT_EQ(header.biXPelsPerMeter, 3780);
  EXPECT_EQ(header.biYPelsPerMeter, 3780);
}

// Writes a window's area of the screen as a 24-bit BMP.
bool SaveScreenshot(HWND hwnd, const std::wstring& path, std::vector<unsigned char>& pixels,
                    int& width, int& height) {
  RECT rect;
  ::GetWindowRect(hwnd, &rect);
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A positive height makes a bottom-up DIB, so row 0 of the pixels is the window's bottom row;
  // the caller flips y.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  ::GdiFlush();
  // Rows are padded to 4 bytes: a width of 101 gives 303 bytes, stored as 304.
  int stride = (width * 3 + 3) & ~3;
  // Copied out before DeleteObject frees the section's memory.
  pixels.assign(static_cast<unsigned char*>(bits),
                static_cast<unsigned char*>(bits) + stride * height);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // At 24 bits there is no colour table, so the pixels follow the two headers directly.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(reinterpret_cast<const char*>(pixels.data()),
            static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

// Dovurur.exe started with `arguments`, and its window once it shows.
struct TestExe : RunningExe {
  explicit TestExe(const std::wstring& arguments)
      : RunningExe(WindowsPath("DOVURUR_EXE"), arguments) {}
};

TEST(DovururExe, StartsInItsWindowAndEndsWithEsc) {
  // A package on the command line is not read: the dialog still starts empty.
  TestExe exe(L" C:\\some\\package.ffl");
  // RunningExe leaves window null if no window with the caption showed.
  ASSERT_NE(exe.window, nullptr) << "no window captioned Dovurur v1.00 Beta By D.O.Z[Diduza]";
  HWND window = exe.window;
  const PROCESS_INFORMATION& process = exe.process;
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  EXPECT_EQ(owner, process.dwProcessId);
  EXPECT_EQ(::GetWindowTextLengthW(::GetDlgItem(window, IDC_PACKAGE_PATH)), 0);
  EXPECT_EQ(::GetWindowTextLengthW(::GetDlgItem(window, IDC_OUTPUT_FOLDER)), 0);

  // Let it paint, then take its picture from the screen.
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &ignored);
  std::wstring shot = WindowsPath("DOVURUR_SCREENSHOT");

  // The banner's dark blue shows where the banner control sits.
  HWND banner = nullptr;
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    // SS_BITMAP is a type value, not a flag, so the style is masked before comparing.
    if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) banner = child;
  }
  ASSERT_NE(banner, nullptr);
  RECT windowRect, bannerRect;
  ::GetWindowRect(window, &windowRect);
  ::GetWindowRect(banner, &bannerRect);
  // The X server shows what was drawn a moment later, later still on a slow
  // machine: pictures are taken until the banner is on the screen.
  unsigned char red = 255, blue = 0;
  bool saved = false;
  WaitUntil([&] {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    saved = SaveScreenshot(window, shot, pixels, width, height);
    if (!saved) return false;
    // Samples 8 pixels inside the banner's bottom-left corner. With a height of 300 and the
    // banner's bottom 200 pixels down, y = 300 - 1 - 192 = 107.
    int x = bannerRect.left - windowRect.left + 8;
    int y = height - 1 - (bannerRect.bottom - windowRect.top - 8);  // the DIB is stored bottom-up
    int stride = (width * 3 + 3) & ~3;
    // Pixels are stored blue, green, red, so px[2] is red and px[0] is blue.
    const unsigned char* px = &pixels[static_cast<std::size_t>(y * stride + x * 3)];
    red = px[2];
    blue = px[0];
    return red < 90 && blue > 90;
  });
  ASSERT_TRUE(saved);
  EXPECT_LT(red, 90) << "red";
  EXPECT_GT(blue, 90) << "blue";

  ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0)
      << "Esc did not end the process";
  EXPECT_EQ(::FindWindowW(nullptr, kCaption), nullptr);
}

TEST(DovururExe, HelpCommandReachesTheApplicationAndShowsNothing) {
  TestExe exe(L"");
  ASSERT_NE(exe.window, nullptr);
  HWND window = exe.window;
  const PROCESS_INFORMATION& process = exe.process;

  // The dialog has no handler of its own for ID_HELP: the command goes on to
  // theApp's map and its default handler, which must neither crash nor open
  // anything, since no help ships with the application. A command that a
  // handler takes answers 1; one that none takes, 0.
  DWORD_PTR answer = 0;
  // A return of 0 means the call failed or timed out, and is kept apart from the handler's answer.
  EXPECT_NE(::SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(ID_HELP_COMMAND, 0), 0, SMTO_BLOCK,
                                  20000, &answer),
            0)
      << "the dialog did not come back from the Help command";
  EXPECT_EQ(answer, 1u) << "no handler took the Help command";
  EXPECT_TRUE(::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &answer));
  // A zero timeout only polls, so WAIT_TIMEOUT means the process is still running.
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the process ended";
  EXPECT_TRUE(::IsWindow(window));
  // The dialog must be the only visible window of the process.
  EXPECT_EQ(VisibleWindowsOf(process.dwProcessId), std::vector<HWND>{window})
      << "Help opened a window";

  ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0)
      << "Esc did not end the process";
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  EXPECT_NE(code, STILL_ACTIVE);
}

// The log pane of the running exe is drawn and shows its last line.
void ExpectScrolledToTheEnd(HWND log) {
  EXPECT_TRUE(::IsWindowVisible(log)) << "the pane is not drawn";
  DWORD_PTR lines = 0, top = 0;
  // Timeouts keep a hung exe from stalling the test.
  ASSERT_TRUE(::SendMessageTimeoutW(log, EM_GETLINECOUNT, 0, 0, SMTO_BLOCK, 20000, &lines));
  ASSERT_TRUE(::SendMessageTimeoutW(log, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_BLOCK, 20000, &top));
  EXPECT_GT(top, 0u);
  // The last line must lie within about eight lines of the top one shown; with 806 lines, top must
  // be at least 797.
  EXPECT_GE(top + 8, lines - 1) << "the last line is not in view";
}

TEST(DovururExe, OpenedAndConvertedItsPaneHoldsEveryLineOfTheRun) {
  TempDir dir;
  const stdfs::path package = dir.path() / "many.ffl";
  WriteManyPictures(package, 800, true);
  // The lines the core logs for this package, which the pane must then hold joined.
  const std::vector<std::wstring> lines = CoreLines(package, dir.path() / "many");
  ASSERT_EQ(lines.size(), 800u + 6);
  ASSERT_GT(Joined(lines).size(), 32767u) << "the log must pass the edit control's default limit";

  TestExe exe(L"");
  ASSERT_NE(exe.window, nullptr);
  ASSERT_EQ(exe.OpenPackage(package.wstring()), "");
  ASSERT_TRUE(exe.Convert(300000)) << "the run did not end";
  EXPECT_EQ(ControlText(exe.Item(IDC_LOG)), Joined(lines));
  ExpectScrolledToTheEnd(exe.Item(IDC_LOG));
  std::vector<std::string> files = ListTree(dir.path() / "many");
  EXPECT_EQ(files.size(), 801u);
  EXPECT_TRUE(Exists(U8(dir.path() / "many" / stdfs::u8path("图799.gif"))));
  EXPECT_TRUE(exe.Close());
}

TEST(DovururExe, AWarningBoxComesUpOverEveryLineLoggedBeforeIt) {
  TempDir dir;
  // No name list in the package: reading it fails after the files are written.
  const stdfs::path package = dir.path() / "nolist.ffl";
  WriteManyPictures(package, 300, false);
  const std::vector<std::wstring> lines = CoreLines(package, dir.path() / "nolist");
  const std::vector<std::wstring> shown = LinesBeforeTheBox(lines);
  ASSERT_FALSE(shown.empty());

  TestExe exe(L"");
  ASSERT_NE(exe.window, nullptr);
  ASSERT_EQ(exe.OpenPackage(package.wstring()), "");
  ::PostMessageW(exe.Item(IDC_CONVERT), BM_CLICK, 0, 0);
  HWND box = exe.WaitForPopup();
  ASSERT_NE(box, nullptr) << "no warning box";
  std::wstring text;
  for (HWND child : Children(box)) {
    // The first Static child holds the message; any later Static children are skipped.
    if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0 && text.empty()) text = ControlText(child);
  }
  EXPECT_EQ(text, L"打开list.xml文件失败。\n");
  // Read while the box is up: its message loop answers for the pane.
  EXPECT_EQ(ControlText(exe.Item(IDC_LOG)), Joined(shown));
  ExpectScrolledToTheEnd(exe.Item(IDC_LOG));

  ::PostMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(box); })) << "OK did not close the box";
  // After OK, the rest of the run's lines follow in the pane.
  EXPECT_TRUE(WaitUntil([&] { return ControlText(exe.Item(IDC_LOG)) == Joined(lines); }));
  EXPECT_TRUE(exe.Close());
}

}  // namespace
