#include "conversion/damage.h"

namespace dovurur {

RecordDamage DamageOf(const PackageRecord& record, const Base64Flaws& flaws) {
  RecordDamage damage;
  // A cut name has no text to end: that it was cut says it all.
  damage.noEndTag = !record.endTag && !record.nameCut;
  damage.cutGroup = flaws.cutGroup;
  damage.foreignBytes = flaws.foreign;
  damage.nameCut = record.nameCut;
  return damage;
}

bool RecordDamage::Any() const { return noEndTag || cutGroup || foreignBytes != 0 || nameCut; }

RecordDamage DamageOf(const PackageRecord& record, const Base64Decoder& finished) {
  Base64Flaws flaws;
  flaws.foreign = finished.Foreign();
  flaws.cutGroup = finished.CutGroup();
  return DamageOf(record, flaws);
}

RecordDamage DamageOf(const PackageRecord& record) {
  return DamageOf(record, Base64FlawsOf(record.text, record.textSize));
}

std::string DescribeDamage(const RecordDamage& damage) {
  std::string out;
  auto add = [&out](const std::string& phrase) {
    if (!out.empty()) out += "; ";
    out += phrase;
  };
  if (damage.noEndTag) add("no end tag");
  if (damage.cutGroup) add("one character left over after the last whole group");
  if (damage.foreignBytes != 0) {
    add(std::to_string(damage.foreignBytes) + (damage.foreignBytes == 1 ? " byte" : " bytes") +
        " outside the Base64 alphabet");
  }
  if (damage.nameCut) add("the package ends inside the record's name");
  return out;
}

}  // namespace dovurur
