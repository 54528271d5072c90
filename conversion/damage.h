// What a damaged record's conversion passes over in silence. The bytes
// written stay those of the lenient rules (see base64/base64.h); this only
// says which records they may not be whole for.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/base64/base64.h"
#include "conversion/messages.h"
#include "conversion/package.h"

namespace dovurur {

struct RecordDamage {
  bool noEndTag = false;           // the text ran to the next marker or the package's end
  bool cutGroup = false;           // one character over whole groups: its bits are lost
  std::uint64_t foreignBytes = 0;  // outside the alphabet and white space: decoded as 0
  bool nameCut = false;            // the package ended inside the record's name
  bool Any() const;
};

// A record's damage, with the facts of its text from a decoder that has
// decoded all of it (its Read has returned 0).
RecordDamage DamageOf(const PackageRecord& record, const Base64Decoder& finished);
// The same, with the text's flaws as a decoding found them.
RecordDamage DamageOf(const PackageRecord& record, const Base64Flaws& flaws);
// The same, from the text as it stands, without decoding it.
RecordDamage DamageOf(const PackageRecord& record);

// The damage in words, one phrase for each kind, joined; empty where there
// is none.
std::string DescribeDamage(const RecordDamage& damage,
                           msg::Language language = msg::Language::kEnglish);

}  // namespace dovurur
