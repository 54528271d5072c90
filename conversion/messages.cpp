/*
 * Holds the catalog as one constant table that pairs each Chinese key from messages.h with its
 * English text and, for the page's own texts, the name the page asks by. Text looks a key up, and
 * Format fills that text's "{n}" placeholders. Catalog hands out the raw table, and CatalogJson
 * writes all of it as JSON for the page, escaping each string through AppendJsonString.
 * LanguageOfLocale picks which language those calls get, and the table itself is only ever read.
 */
#include "conversion/messages.h"

#include <cstring>

namespace dovurur::msg {
namespace {

// Entries follow the order of the declarations in messages.h, which Catalog's contract promises.
// Three-field entries set the page name, and the rest leave it null by the member default. The
// English for the warnings ends in "\n" just as their keys do.
const Entry kEntries[] = {
    {kChoosePackage, "Please choose an ffl file.\n"},
    {kFolderEmpty, "The output folder must not be empty.\n"},
    {kOpenFailed, "Failed to open the file.\n"},
    {kNoMemory, "Failed to allocate memory.\n"},
    {kReadFailed, "Failed to read the file.\n"},
    {kOpenListFailed, "Failed to open the list.xml file.\n"},
    {kOutputFile, "output file : "},
    {kFileCount, "Total files: "},
    {kNameList, "xml : "},
    {kConversionDone, "Conversion finished."},
    {kTargetFolder, "Target folder: "},
    {kWriteFailed, "Failed to write the file: "},
    {kUnsafeName, "Skipped an unsafe file name: "},
    {kRenameFailed, "Failed to rename: "},
    {kDropMallocError, "Drop file malloc error."},
    {kFolderNotMade, "Failed to make the folder: "},
    {kFolderNotWritten, "Failed to write into the folder: "},
    {kNotAPackage, "not a package (no records found)"},
    {kInterrupted, "interrupted"},
    {kChangedWhileRead, "the file changed while it was read"},
    {kNotThroughLink, "not written through the link {1}"},
    {kMoreFailures, "{1} more failures with the same cause"},
    {kOneTaken, "1 rename failed because its final name is taken; --force replaces the file there"},
    {kSomeTaken,
     "{1} renames failed because their final names are taken; --force replaces the files there"},
    {kCodePageHint, "stored names look like code page {1}: try --codepage {1}"},
    {kDamagedRecord, "damaged record {1}: {2}"},
    {kDamagedColumn, "damaged: "},
    {kNoEndTag, "no end tag"},
    {kCutGroup, "one character left over after the last whole group"},
    {kForeignByte, "1 byte outside the Base64 alphabet"},
    {kForeignBytes, "{1} bytes outside the Base64 alphabet"},
    {kNameCut, "the package ends inside the record's name"},
    {kDamageJoin, "; "},
    {kEndedInsideMarker, "the package ends inside a record's opening tag"},
    {kNoErrors, "No errors found in {1}."},
    {kDamageFound, "Damage found in {1}: {2}."},
    {kRecordsOf, "{1} of {2} records"},
    {kRecordOfOne, "{1} of 1 record"},
    {kAndItsEnd, "{1} and its end"},
    {kItsEnd, "its end"},
    {kPageTitle, "Dovurur · .ffl converter", "title"},
    {kPageTagline,
     "Turns .ffl packages into their pictures, here in your browser; nothing is uploaded.",
     "tagline"},
    {kPageFromFile,
     "This page works from a web site, not opened as a file: use the one-file dovurur.html "
     "instead, or put this folder on a web server.",
     "fromFile"},
    {kPageLanguage, "Language", "language"},
    {kPageDropHere,
     "Drop .ffl packages here or anywhere on the page, or click to choose (several at once)",
     "dropHere"},
    {kPageDropNow, "Drop to convert", "dropNow"},
    {kPagePackages, "Packages", "packages"},
    {kPageClose, "Close {1}", "close"},
    {kPageProgress, "Progress", "progress"},
    {kPageCancel, "Cancel", "cancel"},
    {kPageSaveZip, "Save as zip", "saveZip"},
    {kPageLog, "Log", "log"},
    {kPageFilter, "Filter by name", "filter"},
    {kPagePictures, "Pictures", "pictures"},
    {kPagePicturesHint, "(click a picture to save it alone)", "picturesHint"},
    {kPageOtherFiles, "Other files", "otherFiles"},
    {kPageShowMore, "Show more", "showMore"},
    {kPageBytes, "{1} bytes", "bytes"},
    {kPageWaiting, "Waiting", "waiting"},
    {kPageRead, "Read {1} / {2} bytes", "read"},
    {kPageWritten, "{1} records written", "written"},
    {kPageZipping, "Zipping {1} of {2} files", "zipping"},
    {kPageZipSaved, "Saved {1}", "zipSaved"},
    {kPageZipFailed, "The zip could not be made", "zipFailed"},
    {kPageMorePictures, "{1} more pictures not listed; all are in the zip.", "morePictures"},
    {kPageMoreFiles, "{1} more files not listed; all are in the zip.", "moreFiles"},
    {kPageMarkFailed, "failed", "markFailed"},
    {kPageMarkCancelled, "cancelled", "markCancelled"},
    {kPageMarkTroubled, "check", "markTroubled"},
    {kPageMarkTroubledTitle, "Something went wrong: see the alert", "markTroubledTitle"},
    {kPageAndMore, " … ({1} more)", "andMore"},
    {kPageDamaged, "{1} damaged record(s), whose files may not be whole: ", "damaged"},
    {kPageCut, "The package ends inside a record's marker: what followed is lost.", "cut"},
    {kPageRenamesFailed, "{1} rename(s) failed: ", "renamesFailed"},
    {kPageStepsFailed, "{1} step(s) failed: ", "stepsFailed"},
    {kPageFailedEmpty, "No records to convert in this file: is it an .ffl package?", "failedEmpty"},
    {kPageFailedRead,
     "The browser could not read this file (was it changed, moved or deleted after it was chosen?)",
     "failedRead"},
    {kPageFailedMemory, "This file is too large for the page to hold in memory.", "failedMemory"},
    {kPageFailedError, "The conversion stopped on an error.", "failedError"},
    {kPageFailedRelease, "The site holds another release of this page now: reload the page.",
     "failedRelease"},
    {kPageFailedCancelled, "Cancelled.", "failedCancelled"},
};

void AppendJsonString(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += *p;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += *p;
    }
  }
  out += '"';
}

}  // namespace

const Entry* Catalog(std::size_t& size) {
  // The count comes from the array's own size, so it follows any entry added or removed.
  size = sizeof kEntries / sizeof kEntries[0];
  return kEntries;
}

const char* Text(const char* key, Language language) {
  // The Chinese text is the key itself, so no search is needed.
  if (language == Language::kChinese) return key;
  // The callers pass the constants above: their address finds them first.
  for (const Entry& entry : kEntries)
    if (entry.key == key) return entry.english;
  // This pass handles a caller holding equal text at another address, such as a string built at
  // run time.
  for (const Entry& entry : kEntries)
    if (std::strcmp(entry.key, key) == 0) return entry.english;
  return key;
}

// Copies the chosen text, replacing each placeholder "{d}" by argument d. Only one digit fits, so
// the range is {1} to {9}, and one number may appear twice, as in kCodePageHint. For example, with
// args {"5", "10"}, "Read {1} / {2} bytes" becomes "Read 5 / 10 bytes".
std::string Format(const char* key, Language language, std::initializer_list<std::string> args) {
  const std::string text = Text(key, language);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // n is the argument index, or args.size() as the mark for "no placeholder here", and the i + 2
    // bound keeps text[i + 2] inside the text. "{0}" makes '0' - '1' wrap to a huge size_t, and
    // "{3}" with two arguments lands past the end. Both fail the next test and are copied as
    // written.
    const std::size_t n = i + 2 < text.size() && text[i] == '{' && text[i + 2] == '}'
                              ? static_cast<std::size_t>(text[i + 1] - '1')
                              : args.size();
    if (n < args.size()) {
      out += args.begin()[n];
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only the first two characters count: "zh_CN.UTF-8" gives Chinese, while "C" and null give
// English. The && stops at a non-'z' first character, so name[1] is read only when name[0] is 'z',
// never past a one-character name's terminator.
Language LanguageOfLocale(const char* name) {
  return name != nullptr && name[0] == 'z' && name[1] == 'h' ? Language::kChinese
                                                             : Language::kEnglish;
}

std::string CatalogJson() {
  std::string out = "{";
  for (const Entry& entry : kEntries) {
    // out.size() > 1 turns true once anything follows the opening "{", so a comma precedes every
    // entry but the first.
    if (out.size() > 1) out += ",";
    out += "\n";
    AppendJsonString(out, entry.key);
    out += ":{\"zh\":";
    // "zh" repeats the key, since the key is the Chinese text.
    AppendJsonString(out, entry.key);
    out += ",\"en\":";
    AppendJsonString(out, entry.english);
    if (entry.page != nullptr) {
      out += ",\"page\":";
      AppendJsonString(out, entry.page);
    }
    out += "}";
  }
  return out + "\n}\n";
}

}  // namespace dovurur::msg
