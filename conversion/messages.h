// Every text the conversion, the command line, the window and the page show,
// in one catalog keyed by the window's texts (Chinese, character for
// character), with the English beside each. The window shows the keys; the
// command line and the page pick by the user's language. The page has the
// catalog from its build (web/tools/catalog.js), its own texts by name.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace dovurur::msg {

enum class Language { kChinese, kEnglish };

// Warnings.
inline constexpr char kChoosePackage[] = "请选择一个ffl文件。\n";
inline constexpr char kFolderEmpty[] = "输出目录不能为空。\n";
inline constexpr char kOpenFailed[] = "打开文件失败。\n";
inline constexpr char kNoMemory[] = "分配内存失败。\n";
inline constexpr char kReadFailed[] = "读取文件失败。\n";
inline constexpr char kOpenListFailed[] = "打开list.xml文件失败。\n";

// Log line prefixes; the argument follows directly.
inline constexpr char kOutputFile[] = "output file : ";
inline constexpr char kFileCount[] = "文件总数：";  // then the count and "."
inline constexpr char kNameList[] = "xml : ";
inline constexpr char kConversionDone[] = "转换结束。";
inline constexpr char kTargetFolder[] = "目标文件夹：";
inline constexpr char kWriteFailed[] = "写入文件失败：";
inline constexpr char kUnsafeName[] = "跳过不安全的文件名：";
inline constexpr char kRenameFailed[] = "重命名失败：";  // "src -> dst"
inline constexpr char kDropMallocError[] = "Drop file malloc error.";

// What the window never says: the command line's own texts, and the
// conversion's where a host asks it to stop at a folder it cannot use.
// "{1}", "{2}", "{3}" stand for the arguments of Format.
inline constexpr char kFolderNotMade[] = "创建文件夹失败：";     // then the folder
inline constexpr char kFolderNotWritten[] = "写入文件夹失败：";  // then the folder
inline constexpr char kNotAPackage[] = "不是ffl文件 (没有找到记录)";
inline constexpr char kInterrupted[] = "已中断";
inline constexpr char kChangedWhileRead[] = "读取时文件被改动";
inline constexpr char kNotThroughLink[] = "没有经过链接{1}写入";
inline constexpr char kMoreFailures[] = "另有{1}个失败，原因相同";
inline constexpr char kOneTaken[] =
    "1个重命名失败，因为其最终名称已被占用；--force 会替换那里的文件";
inline constexpr char kSomeTaken[] =
    "{1}个重命名失败，因为它们的最终名称已被占用；--force 会替换那里的文件";
inline constexpr char kCodePageHint[] = "存储的文件名看来是代码页{1}：请试 --codepage {1}";
inline constexpr char kDamagedRecord[] = "损坏的记录{1}：{2}";
inline constexpr char kDamagedColumn[] = "损坏：";  // the listing's fifth column, then what
inline constexpr char kNoEndTag[] = "没有结束标记";
inline constexpr char kCutGroup[] = "最后一个完整的组之后多出一个字符";
inline constexpr char kForeignByte[] = "1个字节不在Base64字母表中";
inline constexpr char kForeignBytes[] = "{1}个字节不在Base64字母表中";
inline constexpr char kNameCut[] = "包在记录的名称中结束";
inline constexpr char kDamageJoin[] = "；";
inline constexpr char kEndedInsideMarker[] = "包在记录的开始标记中结束";
inline constexpr char kNoErrors[] = "{1}中没有发现错误。";
inline constexpr char kDamageFound[] = "{1}中发现损坏：{2}。";
inline constexpr char kRecordsOf[] = "{2}个记录中的{1}个";
inline constexpr char kRecordOfOne[] = "1个记录中的{1}个";
inline constexpr char kAndItsEnd[] = "{1}，以及它的结尾";
inline constexpr char kItsEnd[] = "它的结尾";

// The page's own texts. "{1}", "{2}" stand for the values, as for Format;
// the page writes numbers in each language's grouping.
inline constexpr char kPageTitle[] = "Dovurur · ffl 转换";
inline constexpr char kPageTagline[] =
    "把 ffl 文件转换为图片，全部在本机浏览器中完成，不上传任何内容。";
inline constexpr char kPageFromFile[] =
    "这个页面要从网站打开，不能直接从文件打开：请用单文件版 "
    "dovurur.html，或把这个文件夹放到网站上。";
inline constexpr char kPageLanguage[] = "语言";
inline constexpr char kPageDropHere[] =
    "把 ffl 文件拖到这里（或页面任何地方），或点击选择（可多选）";
inline constexpr char kPageDropNow[] = "松开即可转换";
inline constexpr char kPagePackages[] = "文件";
inline constexpr char kPageClose[] = "关闭 {1}";
inline constexpr char kPageProgress[] = "转换进度";
inline constexpr char kPageCancel[] = "取消";
inline constexpr char kPageSaveZip[] = "保存为 zip";
inline constexpr char kPageLog[] = "日志";
inline constexpr char kPageFilter[] = "按名称筛选";
inline constexpr char kPagePictures[] = "图片";
inline constexpr char kPagePicturesHint[] = "（点击图片单独保存）";
inline constexpr char kPageOtherFiles[] = "其他文件";
inline constexpr char kPageShowMore[] = "显示更多";
inline constexpr char kPageBytes[] = "{1} 字节";
inline constexpr char kPageWaiting[] = "等待中";
inline constexpr char kPageRead[] = "已读取 {1} / {2} 字节";
inline constexpr char kPageWritten[] = "已写出 {1} 个记录";
inline constexpr char kPageZipping[] = "正在打包 {1} / {2} 个文件";
inline constexpr char kPageZipSaved[] = "已保存 {1}";
inline constexpr char kPageZipFailed[] = "打包失败";
inline constexpr char kPageMorePictures[] = "另有 {1} 张图片未列出，都在 zip 里。";
inline constexpr char kPageMoreFiles[] = "另有 {1} 个文件未列出，都在 zip 里。";
inline constexpr char kPageMarkFailed[] = "失败";
inline constexpr char kPageMarkCancelled[] = "已取消";
inline constexpr char kPageMarkTroubled[] = "注意";
inline constexpr char kPageMarkTroubledTitle[] = "转换有问题：见提示";
inline constexpr char kPageAndMore[] = " …（另有 {1} 个）";
inline constexpr char kPageDamaged[] = "{1} 个记录已损坏，写出的文件可能不完整：";
inline constexpr char kPageCut[] = "包在记录的标记中途结束，之后的内容已丢失。";
inline constexpr char kPageRenamesFailed[] = "{1} 个名称未能改名：";
inline constexpr char kPageStepsFailed[] = "{1} 个步骤失败：";
inline constexpr char kPageFailedEmpty[] = "这个文件里没有可转换的记录：它是 ffl 文件吗？";
inline constexpr char kPageFailedRead[] = "浏览器读不了这个文件（选择之后被改动、移走或删除了？）";
inline constexpr char kPageFailedMemory[] = "这个文件太大，本页放不进内存。";
inline constexpr char kPageFailedError[] = "转换中途出错。";
inline constexpr char kPageFailedRelease[] = "网站上的本页已换了版本：请重新加载本页。";
inline constexpr char kPageFailedCancelled[] = "已取消。";

// Not a message: the name list's file name.
inline constexpr char kNameListFile[] = "list.xml";

struct Entry {
  const char* key;  // the window's text
  const char* english;
  // The name the page asks for one of its own texts by; null for the others.
  const char* page = nullptr;
};

// Every text, in the order above.
const Entry* Catalog(std::size_t& size);

// `key` in `language`: the key itself in Chinese. A text the catalog does
// not hold comes back as it is.
const char* Text(const char* key, Language language);

// The text with "{1}", "{2}", ... replaced by the arguments.
std::string Format(const char* key, Language language, std::initializer_list<std::string> args);

// The language of a locale name ("zh_CN.UTF-8", "en_US", "C"): Chinese for
// any "zh", English for every other.
Language LanguageOfLocale(const char* name);

// The catalog as a JSON object {"key": {"zh": ..., "en": ...}, ...}, for
// the page; its own texts have "page": their name too.
std::string CatalogJson();

}  // namespace dovurur::msg
