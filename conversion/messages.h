// Every text the conversion shows or logs, character for character.
#pragma once

namespace dovurur::msg {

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

inline constexpr char kNameListFile[] = "list.xml";

}  // namespace dovurur::msg
