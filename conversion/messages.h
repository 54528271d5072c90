// Every text the conversion, the command line and the window show, in one
// catalog keyed by the window's texts (Chinese, character for character),
// with the English beside each. The window shows the keys; the command
// line and the page pick by the user's language.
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

// Not a message: the name list's file name.
inline constexpr char kNameListFile[] = "list.xml";

struct Entry {
  const char* key;  // the window's text
  const char* english;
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
// the page.
std::string CatalogJson();

}  // namespace dovurur::msg
