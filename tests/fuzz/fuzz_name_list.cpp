// The name list on any bytes: values are valid UTF-8, and renames never
// reach outside the folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/conversion.h"
#include "conversion/name_list.h"
#include "conversion/text.h"
#include "sandbox.h"

using namespace dovurur;

// Runs each input twice: through the list parser directly, checking that every value comes back
// unchanged from SanitizeUtf8, and as list.xml in a fresh output folder that the renamer works on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static so that one in-memory tree and its sentinels last across inputs; Reset clears only the
  // output folder.
  static fuzzing::Sandbox box;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (const NamePair& pair : ReadNameList(bytes, size)) {
    for (const std::string* value : {&pair.fileName, &pair.displayName}) {
      if (SanitizeUtf8(value->data(), value->size()) != *value) std::abort();
    }
  }
  box.Reset();
  // Reset removed the output folder, so it and its subfolder are made again before files are put
  // in them.
  box.disk().MakeDirectory(box.Folder());
  box.disk().MakeDirectory(box.Folder() + "sub");
  for (const char* name : {"1.dat", "2.dat", "a", "b.gif", "sub/c"})
    box.Put(box.Folder() + name, name);
  box.Put(box.Folder() + "list.xml", std::string(bytes, size));
  fuzzing::QuietHost host;
  RenameFromList(host, box.disk(), box.Folder());
  // Only the work folder's own sentinel may stand beside the output folder, since this run puts no
  // package there.
  box.CheckOutside({"sentinel"});
  return 0;
}
