/*
 * Turns the `layout` setting and the size of RENEGADE.DAT into a matching pair of table rows, then
 * judges whether a user file read with them fits. ChooseLayout runs before the user file is read,
 * and the checks run on the summary of that reading. The choice carries how it was made and the
 * size it was made from, because CheckSysopRecord needs both to decide whether a missing name
 * matters and how to word the error.
 */
#include "stats/layout_choice.h"

namespace zarvine {
namespace {

// The earliest generation's system file: a layout picked from its size is read without the
// sysop check.
constexpr std::uint64_t kEarliestSystemFileSize = kSystemFileLayouts[0].sizes[0];

// "\"layout = 1567\", \"512\", \"528\" or \"562\"": every generation a setting can name, in
// the order of kUserRecordLayouts.
std::string LayoutValues() {
  std::string text;
  for (std::size_t i = 0; i < kUserRecordLayouts.size(); ++i) {
    const std::string value = std::to_string(kUserRecordLayouts[i].record_size);
    if (i == 0) {
      text += "\"layout = " + value + "\"";
    } else {
      // With four rows, the second and third get a comma before them and the last gets " or ".
      text += (i + 1 == kUserRecordLayouts.size() ? " or \"" : ", \"") + value + "\"";
    }
  }
  return text;
}

}  // namespace

LayoutChoice ChooseLayout(LayoutSetting setting, std::uint64_t system_file_size) {
  LayoutChoice choice;
  choice.system_file_size = system_file_size;
  const SystemFileLayout* system_file = nullptr;
  const std::size_t named = NamedRecordSize(setting);
  if (named != 0) {
    system_file = SystemFileLayoutOf(named);
    // Set before the lookup's result is known: a named size that matches no row, such as 999,
    // falls back to the 1567-byte layout but still counts as named, so the sysop check is skipped.
    choice.picked_from_size = false;
  } else {
    system_file = SystemFileLayoutOfSize(system_file_size);
  }
  if (system_file == nullptr) return choice;  // the earliest generation
  const UserRecordLayout* user_records = UserRecordLayoutOfSize(system_file->user_record_size);
  if (user_records == nullptr) return choice;
  // Both rows are set together, after both lookups succeeded, so a choice never mixes generations.
  choice.system_file = system_file;
  choice.user_records = user_records;
  return choice;
}

bool CheckUserRecordsHeld(const UserRecordLayout& layout, const UserFileSummary& summary,
                          std::string* error) {
  if (summary.records > kSysopRecord) return true;
  *error = "holds no user records: " + std::to_string(summary.size) +
           " bytes, fewer than two whole " + std::to_string(layout.record_size) +
           "-byte records (the new-user template and the sysop)";
  return false;
}

bool CheckSysopRecord(const LayoutChoice& choice, const UserFileSummary& summary,
                      std::string* error) {
  if (!choice.picked_from_size || choice.system_file_size == kEarliestSystemFileSize ||
      summary.sysop_name_plausible) {
    return true;
  }
  const std::string layout = std::to_string(choice.user_records->record_size) + "-byte layout";
  const std::string size = std::to_string(choice.system_file_size);
  *error = "the sysop record (record 1) has no plausible name at the " + layout;
  // Looked up again because the choice doesn't record a fallback: 10000 bytes was read at 1567
  // without matching a row.
  if (SystemFileLayoutOfSize(choice.system_file_size) != nullptr) {
    *error += " picked from RENEGADE.DAT's size, " + size + " bytes; a half-done upgrade?";
  } else {
    *error += " read for a RENEGADE.DAT of " + size + " bytes, a size of no known generation;";
  }
  *error +=
      " set " + LayoutValues() + " in ZARVINE.INI for the generation that wrote this user file";
  return false;
}

bool CheckUserFile(const LayoutChoice& choice, const UserFileSummary& summary, std::string* error) {
  // The record count goes first: an empty file is reported as holding no records, not as lacking a
  // sysop name.
  return CheckUserRecordsHeld(*choice.user_records, summary, error) &&
         CheckSysopRecord(choice, summary, error);
}

}  // namespace zarvine
