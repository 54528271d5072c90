/*
 * Turns a package record and the flaws found in its base64 text into a RecordDamage, and then into
 * a joined phrase for the log. The flaws come from a finished decoder or from a fresh scan of the
 * record's text, and both routes end in the first DamageOf.
 */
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

// Scans the record's own text for records no decoder has read.
RecordDamage DamageOf(const PackageRecord& record) {
  return DamageOf(record, Base64FlawsOf(record.text, record.textSize));
}

std::string DescribeDamage(const RecordDamage& damage, msg::Language language) {
  std::string out;
  auto add = [&out, language](const std::string& phrase) {
    // The join goes only between phrases, so undamaged records give "".
    if (!out.empty()) out += msg::Text(msg::kDamageJoin, language);
    out += phrase;
  };
  if (damage.noEndTag) add(msg::Text(msg::kNoEndTag, language));
  if (damage.cutGroup) add(msg::Text(msg::kCutGroup, language));
  // One foreign byte takes the singular phrase, two or more the counted one.
  if (damage.foreignBytes == 1) add(msg::Text(msg::kForeignByte, language));
  if (damage.foreignBytes > 1)
    add(msg::Format(msg::kForeignBytes, language, {std::to_string(damage.foreignBytes)}));
  if (damage.nameCut) add(msg::Text(msg::kNameCut, language));
  return out;
}

}  // namespace dovurur
