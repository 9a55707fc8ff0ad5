/*
 * Checks how week and month counts come out of comparing a user record with the entry a baseline
 * keeps for it. The first tests work upwards, from the name hashes to the judging of one record,
 * then to the step that gives its values for this period and the last one, and to the lane form of
 * that step. The dated tests then chain the steps: RunKind plays one run of one kind against a
 * Kept, which it changes in place, so the runs of a scenario have to be played in their order. An
 * entry and a record belong together by index alone, so a record's place in the users vector is
 * its identity throughout.
 */
#include "stats/baselines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zarvine {
namespace {

using Counters = std::array<std::int64_t, kPeriodCounterCount>;

CivilDate D(int year, int month, int day) { return CivilDate{year, month, day}; }

// Counters come in as signed 64-bit values so that a case can hand in negative ones, which
// MakePeriodRecord turns into 0. The frozen, stale and taken marks are not set here; a case that
// needs them wraps the result in Marked.
PeriodRecord R(const std::string& name, Counters counters, bool deleted = false) {
  return MakePeriodRecord(MakeStr<36>(name), deleted, counters);
}

// A user with only an UploadK, the counter the dated scenarios follow.
PeriodRecord U(const std::string& name, std::int64_t upload_k, bool deleted = false) {
  // The other five stay 0, and a counter cannot be found below 0, so in the tests built on this
  // helper only the name, the Deleted flag and this one value decide the result.
  return R(name, Counters{upload_k, 0, 0, 0, 0, 0}, deleted);
}

// The word hash as its description gives it, one byte at a time.
std::uint64_t ReferenceWordHash(const std::vector<std::uint8_t>& chars) {
  // The state is carried from word to word, so the order of the words matters as well as their
  // content.
  std::uint64_t state = 0x4E414D4548415348ULL;
  for (std::size_t w = 0; w < 5; ++w) {
    std::uint64_t word = 0;
    // Four words of 8 bytes and a last one of 4 make up the 36 characters a name can have.
    for (std::size_t b = 0; b < (w < 4 ? 8u : 4u); ++b) {
      const std::size_t at = 8 * w + b;
      // Characters go in lowest byte first, whatever the machine's byte order. A byte past the end
      // of the name adds nothing, so the rest of the word stays 0 and junk behind the name cannot
      // reach the hash.
      if (at < chars.size()) word |= static_cast<std::uint64_t>(chars[at]) << (8 * b);
    }
    // The last word has characters only in its low 32 bits, which leaves its top byte free for the
    // length. Without the length, ALICE and ALICE followed by a NUL would give the same five words
    // and so the same hash.
    if (w == 4) word |= static_cast<std::uint64_t>(chars.size()) << 56;
    const std::uint64_t mixed = (state ^ word) * 0x9E3779B97F4A7C15ULL;
    // A rotation left by 31 bits. It brings the high bits, where a multiplication gathers the most
    // mixing, down to where the next word and multiplication spread them again.
    state = (mixed << 31) | (mixed >> 33);
  }
  return state;
}

// Each name hash has two forms, one that reads the 37-byte field as stored and one that takes the
// decoded name. They have to agree, or an entry made by one would look renamed to the other.
TEST(PeriodRecordTest, HashesTheStoredNameAndKeepsNoNegativeCounter) {
  // FNV-1a 64 of nothing is its offset basis; of "a" the published test value.
  EXPECT_EQ(Fnv1aNameBytes({}), 0xCBF29CE484222325ULL);
  const std::uint8_t a[] = {'a'};
  EXPECT_EQ(Fnv1aNameBytes(a), 0xAF63DC4C8601EC8CULL);

  // The word hash of every length, junk after the name (which a field as stored may hold) and
  // a length byte past 36 (only 36 characters are the name) included; from the field as stored,
  // from the decoded name and from the reference the same.
  for (std::size_t length = 0; length <= 40; ++length) {
    std::vector<std::uint8_t> chars;
    // Lengths 37 to 40 therefore give the same 36 characters as length 36, while the field below
    // still gets the larger length byte.
    for (std::size_t i = 0; i < std::min<std::size_t>(length, 36); ++i) {
      // 7 and 50 have no common factor, so the 36 characters are all different: i = 0 gives 0x41,
      // i = 1 gives 0x48, i = 8 gives 0x47. A character skipped or swapped with another therefore
      // changes the words.
      chars.push_back(static_cast<std::uint8_t>(0x41 + (i * 7) % 50));
    }
    // One length byte, then room for 36 characters.
    std::array<std::uint8_t, 37> field;
    field.fill(0xEE);  // junk after the name
    // For 37 to 40 this says more than the field can hold. The hash has to use 36 both as the
    // number of characters and as the length it mixes in, since the reference only ever sees
    // chars.size().
    field[0] = static_cast<std::uint8_t>(length);
    std::copy(chars.begin(), chars.end(), field.begin() + 1);
    // The decoded name drops the 0xEE bytes, so agreement with the field forms below shows that
    // those do not read past the name either.
    const Str<36> name = Str<36>::Decode(field, 0);
    EXPECT_EQ(HashStoredNameField(field.data()), ReferenceWordHash(chars)) << length;
    EXPECT_EQ(HashStoredName(name), ReferenceWordHash(chars)) << length;
    EXPECT_EQ(Fnv1aStoredNameField(field.data()), Fnv1aNameBytes(chars)) << length;
    EXPECT_EQ(Fnv1aStoredName(name), Fnv1aNameBytes(chars)) << length;
  }
  // Names that differ in one character, case or a trailing blank or NUL hash apart.
  const std::vector<std::string> names = {"ALICE",
                                          "alice",
                                          "ALICE ",
                                          std::string("ALICE\0", 6),
                                          "ALICF",
                                          "BLICE",
                                          "",
                                          "ALICEALICEALICEALICEALICEALICEALIC",
                                          "ALICEALICEALICEALICEALICEALICEALICX"};
  // Takes each pair once. The two long names share everything up to past byte 32, so only the
  // fifth word tells them apart.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      EXPECT_NE(HashStoredName(MakeStr<36>(names[i])), HashStoredName(MakeStr<36>(names[j])))
          << names[i] << " / " << names[j];
    }
  }

  // The negative values become 0, while 65535, 70000 and 2147483647 come through whole: the record
  // keeps more than 16 bits of each counter.
  const PeriodRecord record = R("X", Counters{-1, -2147483648LL, 65535, 0, 2147483647, 70000});
  EXPECT_EQ(record.counters, (PeriodCounters{0, 0, 65535, 0, 2147483647, 70000}));
  // The hash cut to the 61 bits a baseline compares.
  EXPECT_EQ(MakePeriodRecord(MakeStr<36>("X"), false, Counters{}, NameHashKind::kFnv1a).name_hash,
            Fnv1aStoredName(MakeStr<36>("X")) & kNameHashBits);
}

// An FNV-1a entry converted against a record's name now: every comparison keeps its answer.
TEST(PeriodRecordTest, ConvertedNameHashesKeepEveryComparison) {
  // ConvertedNameHash gets an entry's FNV-1a hash and, where the record is at hand, both hashes of
  // the name it holds now. Equal FNV-1a hashes mean the same name, and then its word hash is
  // known; an entry under any other name has only its old hash to go by.
  const std::uint64_t alice = Fnv1aStoredName(MakeStr<36>("ALICE"));
  const std::uint64_t bob = Fnv1aStoredName(MakeStr<36>("BOB"));
  const std::uint64_t carol = Fnv1aStoredName(MakeStr<36>("CAROL"));
  const std::uint64_t alice_words = HashStoredName(MakeStr<36>("ALICE"));
  const std::uint64_t bob_words = HashStoredName(MakeStr<36>("BOB"));
  // Now ALICE: her entry takes her word hash; BOB's and CAROL's stay apart, from her and from
  // each other, and two equal ones stay equal.
  EXPECT_EQ(ConvertedNameHash(alice, alice, alice_words), alice_words);
  // Bob's name cannot be had back from his hash, so the result is some other value that must still
  // differ from Alice's word hash. If it were equal, the next run would take Alice for the caller
  // the entry is about.
  const std::uint64_t was_bob = ConvertedNameHash(bob, alice, alice_words);
  // Converted against the same name as Bob's, so that a fixed value for every mismatch would show
  // up below as the two being equal.
  const std::uint64_t was_carol = ConvertedNameHash(carol, alice, alice_words);
  EXPECT_NE(was_bob, alice_words);
  EXPECT_NE(was_bob, bob_words) << "a name not seen now matches no later name";
  EXPECT_NE(was_bob, was_carol);
  // The name the record holds now must not leak into the result of a mismatch: Bob's entry
  // converts alike against ALICE and against CAROL. Otherwise the entries of one caller in two
  // baselines could part.
  EXPECT_EQ(was_bob, ConvertedNameHash(bob, carol, HashStoredName(MakeStr<36>("CAROL"))));
  // A record the file no longer holds: the same as against any name it does not have.
  EXPECT_EQ(ConvertedNameHash(bob), was_bob);
}

// An entry as a baseline keeps it, with its marks.
PeriodRecord Marked(PeriodRecord entry, std::uint8_t frozen, bool stale = false,
                    bool taken = false) {
  // The entry is passed by value, so marking it leaves the caller's record as it was. Each counter
  // has one bit in frozen, by its index, and the stale entries in these tests have all of them set
  // as well.
  entry.frozen = frozen;
  entry.stale = stale;
  entry.taken = taken;
  return entry;
}

// Counter bits of the frozen marks.
constexpr std::uint8_t kUp = 1U << 0;
constexpr std::uint8_t kDown = 1U << 1;
// Bit 5 belongs to the last of the six counters, the one that is 30 in the tables' base values.
constexpr std::uint8_t kCalls = 1U << 5;

// What a run learns of a record, rule by rule, each case worked out from the rule it names.
TEST(JudgeRecordTest, EachRuleOfWhatARunLearns) {
  // None of the six is 0, so each of them can be found lower.
  const Counters base{100, 50, 10, 5, 20, 30};
  struct {
    const char* label;
    // What the baseline holds before the run, marks included.
    PeriodRecord entry;
    PeriodRecord now;
    // The entry from now on. In every case it keeps the old entry's counter values, and only the
    // name, the Deleted flag and the marks move; taking over the values of now would lose what the
    // caller gained earlier in the period.
    PeriodRecord learned;
    // Set in the run that makes an entry stale. The entry that is stale already gives false, so a
    // caller who cannot be followed is reported once and not on every later run.
    bool cannot_follow;
  } cases[] = {
      {"the same caller, nothing lower: nothing learned", R("ALICE", base),
       R("ALICE", {150, 50, 12, 5, 25, 31}), R("ALICE", base), false},
      {"the same caller, two counters lowered: those frozen, their values kept", R("ERIN", base),
       R("ERIN", {0, 40, 11, 5, 20, 30}), Marked(R("ERIN", base), kUp | kDown), false},
      {"frozen already and lower still: no more is learned", Marked(R("ERIN", base), kUp),
       R("ERIN", {7, 50, 10, 5, 20, 30}), Marked(R("ERIN", base), kUp), false},
      {"the same caller deleted since: the flag follows", R("KIM", base),
       R("KIM", {100, 50, 10, 5, 20, 30}, true), R("KIM", base, true), false},
      {"renamed, no counter lower: the new name", R("BOB", base),
       R("ROBERT", {120, 60, 10, 5, 20, 30}), R("ROBERT", base), false},
      {"renamed with a frozen counter's value still above now: lower, marks aside",
       Marked(R("BOB", base), kUp), R("ROBERT", {90, 50, 10, 5, 20, 30}),
       Marked(R("ROBERT", base), kAllFrozen, true), true},
      {"undeleted and renamed, no counter lower: the new name, not Deleted", R("GUS", base, true),
       R("AUGUST", base), R("AUGUST", base), false},
      {"another name and a lower counter: the new name, all frozen, stale", R("CAROL", base),
       R("DAVE", {200, 0, 1, 0, 0, 1}), Marked(R("DAVE", base), kAllFrozen, true), true},
      {"a newcomer in a Deleted caller's slot: kept name, values and flag, taken",
       R("LOOPBACK", base, true), R("FRESH CALLER", {10, 0, 1, 0, 1, 0}),
       Marked(R("LOOPBACK", base, true), 0, false, true), false},
      {"a newcomer whose counters are not all lower: cannot be followed (the known limit)",
       R("LOOPBACK", base, true), R("FRESH CALLER", {10, 0, 1, 0, 1, 30}),
       Marked(R("FRESH CALLER", base), kAllFrozen, true), true},
      {"a counter 0 in the Deleted entry needs not be lower",
       R("LOOPBACK", {100, 0, 10, 5, 20, 30}, true), R("FRESH CALLER", {10, 0, 1, 0, 1, 0}),
       Marked(R("LOOPBACK", {100, 0, 10, 5, 20, 30}, true), 0, false, true), false},
      {"taken, the newcomer grown past the kept values: nothing learned",
       Marked(R("LOOPBACK", base, true), 0, false, true),
       R("FRESH CALLER", {900010, 900000, 60001, 60000, 60001, 60000}),
       Marked(R("LOOPBACK", base, true), 0, false, true), false},
      {"taken, the kept caller back (a restore): his again, judged as the same caller",
       Marked(R("LOOPBACK", base, true), 0, false, true), R("LOOPBACK", {100, 50, 9, 5, 20, 30}),
       Marked(R("LOOPBACK", base), 1U << 2), false},
      {"a takeover of a slot not deleted: cannot be followed", R("HAL", base),
       R("IVY", {1, 0, 0, 0, 0, 1}), Marked(R("IVY", base), kAllFrozen, true), true},
      {"stale and back under its name: stays stale", Marked(R("JO", base), kAllFrozen, true),
       R("JO", {300, 60, 10, 5, 20, 30}), Marked(R("JO", base), kAllFrozen, true), false},
  };
  for (const auto& c : cases) {
    // Erin's 0 and 40 lie below 100 and 50, so bits 0 and 1 freeze and 11 against 10 stays open.
    // For the newcomer in the Deleted slot each of 10, 0, 1, 0, 1, 0 is below the kept 100, 50,
    // 10, 5, 20, 30, which marks the slot as taken. With a last counter of 30 that one is not
    // lower, and the entry becomes stale instead.
    const Judgement judged = JudgeRecord(c.entry, c.now);
    EXPECT_EQ(judged.entry, c.learned) << c.label;
    EXPECT_EQ(judged.cannot_follow, c.cannot_follow) << c.label;
  }
}

// The further columns a baseline holds (minutes online and feedback here, columns 0 and 2),
// learned and counted once the six are judged: the six alone say who holds the record, each
// column of the same caller is frozen when found lower, and a column the baseline does not
// hold counts 0.
TEST(FurtherColumnTest, LearnedAndCountedBesideTheSix) {
  const Counters base{100, 50, 10, 5, 20, 30};
  // Columns 0 and 2. Columns 1 and 3 are given values in some cases to show that they are ignored.
  constexpr std::uint8_t kHeld = 0b0101;
  // A further column carries its frozen mark in the same word as its value, unlike the six, whose
  // marks share one byte. A word therefore has to lose this bit before it is used as a number.
  constexpr std::uint32_t kFrozen = kFurtherFrozenBit;
  struct {
    const char* label;
    PeriodRecord entry;
    // The columns are kept beside the entry and not in it, so they are judged by a call of their
    // own.
    FurtherWords entry_further;
    PeriodRecord now;
    FurtherWords now_further;
    FurtherWords learned;  // the entry's columns from now on
    FurtherWords counts;   // this period's
  } cases[] = {
      {"the same caller: the gains, a column not held 0",
       R("ANN", base),
       {600, 0, 4, 0},
       R("ANN", base),
       {690, 77, 5, 9},
       {600, 0, 4, 0},
       {90, 0, 1, 0}},
      {"minutes lowered by the sysop: frozen, value kept, 0",
       R("ANN", base),
       {600, 0, 4, 0},
       R("ANN", base),
       {500, 0, 6, 0},
       {kFrozen | 600, 0, 4, 0},
       {0, 0, 2, 0}},
      {"frozen already: 0 however it grows",
       R("ANN", base),
       {kFrozen | 600, 0, 4, 0},
       R("ANN", base),
       {900, 0, 4, 0},
       {kFrozen | 600, 0, 4, 0},
       {0, 0, 0, 0}},
      {"renamed (no six lower): the same caller, the lowered column frozen",
       R("BOB", base),
       {600, 0, 4, 0},
       R("ROBERT", base),
       {650, 0, 3, 0},
       {600, 0, kFrozen | 4, 0},
       {50, 0, 0, 0}},
      {"another name and a lower six: stale, every held column frozen",
       R("CAROL", base),
       {600, 0, 4, 0},
       R("DAVE", {1, 0, 0, 0, 0, 1}),
       {900, 0, 9, 0},
       {kFrozen | 600, 0, kFrozen | 4, 0},
       {0, 0, 0, 0}},
      {"a lowered column alone says nothing of the holder: a rename of the same caller",
       R("EVE", base),
       {600, 0, 4, 0},
       R("EVA", base),
       {5, 0, 4, 0},
       {kFrozen | 600, 0, 4, 0},
       {0, 0, 0, 0}},
      {"a newcomer in a Deleted caller's slot: the kept columns, the newcomer's from zero",
       R("LOOPBACK", base, true),
       {600, 0, 4, 0},
       R("FRESH CALLER", {1, 0, 1, 0, 1, 0}),
       {15, 0, 1, 0},
       {600, 0, 4, 0},
       {15, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    // The six go first because they decide who holds the record, and the further columns are then
    // read in that light.
    const Judgement judged = JudgeRecord(c.entry, c.now);
    // Takes the judged entry, not the one the case began with. For Carol's slot it is the stale
    // mark just set that freezes 600 and 4, although 900 and 9 are higher and would otherwise
    // count as gains of 300 and 5.
    const FurtherWords learned = JudgeFurther(judged.entry, c.entry_further, c.now_further, kHeld);
    EXPECT_EQ(learned, c.learned) << c.label;
    // For the first case 690 - 600 gives 90 and 5 - 4 gives 1, while the 77 and 9 in columns not
    // held give 0. In the taken slot 15 and 1 count whole: the kept 600 and 4 are the former
    // caller's and are neither subtracted nor frozen.
    EXPECT_EQ(ThisPeriodFurther(&judged.entry, learned, c.now, c.now_further, kHeld), c.counts)
        << c.label;
  }
  // A record new since the baseline: from zero, in the held columns only.
  EXPECT_EQ(ThisPeriodFurther(nullptr, {}, R("NEW", base), {40, 1, 2, 3}, kHeld),
            (FurtherWords{40, 0, 2, 0}));
}

// The last period's further columns between two baselines, by the rules of the six.
TEST(FurtherColumnTest, LastPeriodBetweenTheTwoBaselines) {
  const Counters base{100, 50, 10, 5, 20, 30};
  // Column 0 alone, so the other three have to come out as 0.
  constexpr std::uint8_t kHeld = 0b0001;
  constexpr std::uint32_t kFrozen = kFurtherFrozenBit;
  const PeriodRecord previous = R("ANN", base);
  struct {
    const char* label;
    PeriodRecord current;
    FurtherWords current_further;
    // Without a value the record has no entry in the previous baseline, which is passed on as a
    // null pointer.
    std::optional<PeriodRecord> previous;
    FurtherWords previous_further;
    FurtherWords counts;
  } cases[] = {
      {"current minus previous",
       R("ANN", base),
       {700, 0, 0, 0},
       previous,
       {600, 0, 0, 0},
       {100, 0, 0, 0}},
      {"the current one's frozen mark is not the period's",
       R("ANN", base),
       {kFrozen | 700, 0, 0, 0},
       previous,
       {600, 0, 0, 0},
       {100, 0, 0, 0}},
      {"the previous one frozen: 0",
       R("ANN", base),
       {700, 0, 0, 0},
       previous,
       {kFrozen | 600, 0, 0, 0},
       {0, 0, 0, 0}},
      {"the current one lower: 0",
       R("ANN", base),
       {500, 0, 0, 0},
       previous,
       {600, 0, 0, 0},
       {0, 0, 0, 0}},
      {"no previous entry: the current one's whole",
       R("ANN", base),
       {700, 0, 0, 0},
       std::nullopt,
       {},
       {700, 0, 0, 0}},
      {"the current one stale: 0",
       Marked(R("ANN", base), kAllFrozen, true),
       {kFrozen | 700, 0, 0, 0},
       previous,
       {600, 0, 0, 0},
       {0, 0, 0, 0}},
      {"the previous one taken by another name: the current one's whole",
       R("ANN", base),
       {700, 0, 0, 0},
       Marked(R("LOOPBACK", base, true), 0, false, true),
       {600, 0, 0, 0},
       {700, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The plain case is 700 - 600 = 100. A mark on the current 700 tells of a fall after that
    // baseline was taken, so 700 is still a sound end of the last period. A mark on the previous
    // 600 tells of a fall within the last period itself, and the difference would then mean
    // nothing.
    EXPECT_EQ(LastPeriodFurther(c.current, c.current_further, c.previous ? &*c.previous : nullptr,
                                c.previous_further, kHeld),
              c.counts)
        << c.label;
  }
}

// This period's values through the whole step (judged, then counted), in a run that uses the
// baseline.
TEST(ThisPeriodTest, GainsAgainstTheLearnedEntry) {
  const Counters base{100, 50, 10, 5, 20, 30};
  struct {
    const char* label;
    // Without a value the record is new since the baseline and counts from zero.
    std::optional<PeriodRecord> entry;
    // The counters may be negative or past 65535 here, since they go through MakePeriodRecord
    // before they are compared.
    PeriodRecord now;
    PeriodCounters counts;
  } cases[] = {
      {"the same caller: each counter's gain",
       R("ALICE", base),
       R("ALICE", {150, 50, 12, 5, 25, 31}),
       {50, 0, 2, 0, 5, 1}},
      {"renamed: the same caller's gains",
       R("BOB", base),
       R("ROBERT", {120, 60, 10, 5, 20, 30}),
       {20, 10, 0, 0, 0, 0}},
      {"another name and a lower counter: 0 for the rest of the period",
       R("CAROL", base),
       R("DAVE", {200, 0, 1, 0, 0, 1}),
       {0, 0, 0, 0, 0, 0}},
      {"reset by the sysop: that counter 0, the others their gains",
       R("ERIN", base),
       R("ERIN", {0, 75, 11, 5, 20, 30}),
       {0, 25, 1, 0, 0, 0}},
      {"frozen and climbed back past its value: still 0",
       Marked(R("ERIN", base), kUp),
       R("ERIN", {600, 80, 10, 5, 20, 30}),
       {0, 30, 0, 0, 0, 0}},
      {"a negative counter now counts as 0, so as lowered",
       R("FRANK", base),
       R("FRANK", {-5, 50, 10, 5, 21, 30}),
       {0, 0, 0, 0, 1, 0}},
      {"a Word counter that wrapped past 65535 looks lowered",
       R("HAL", {0, 0, 0, 0, 0, 65530}),
       R("HAL", {0, 0, 0, 0, 0, 4}),
       {0, 0, 0, 0, 0, 0}},
      {"32-bit counters past 65535",
       R("IVY", {2000000000, 0, 70000, 0, 0, 65535}),
       R("IVY", {2147483647, 0, 170000, 0, 0, 65536}),
       {147483647, 0, 100000, 0, 0, 1}},
      {"new since the baseline: from zero",
       std::nullopt,
       R("JO", {70, 1, 2, 3, 4, 5}),
       {70, 1, 2, 3, 4, 5}},
      {"a newcomer in a Deleted caller's slot: from zero",
       R("LOOPBACK", base, true),
       R("FRESH CALLER", {10, 0, 1, 0, 1, 0}),
       {10, 0, 1, 0, 1, 0}},
      {"taken, grown past the kept caller: still from zero",
       Marked(R("LOOPBACK", base, true), 0, false, true),
       R("FRESH CALLER", {900010, 900000, 60001, 60000, 60001, 60000}),
       {900010, 900000, 60001, 60000, 60001, 60000}},
      {"stale: 0 whatever it gains",
       Marked(R("JO", base), kAllFrozen, true),
       R("JO", {300, 60, 10, 5, 20, 30}),
       {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const PeriodRecord* entry = c.entry ? &*c.entry : nullptr;
    // The entry is judged and the gains are taken from what was learned, both inside this one
    // call. Frank's -5 is stored as 0, which is below 100, so his first counter freezes in the
    // same step and gives 0, while 21 - 20 still gives 1.
    const KindStep step = StepKind(BaselineAction::kUse, entry, nullptr, false, c.now);
    // Each case stays listed, even where all counts are 0: a stale entry silences the counts but
    // does not take the caller out of the list. For Hal, 4 after 65530 is simply lower and gives
    // 0, because a wrapped counter looks just like one that was reset.
    EXPECT_EQ(step.this_period, (PeriodValue{true, c.counts})) << c.label;
    // No previous baseline is passed, so there is no last period to list.
    EXPECT_FALSE(step.last_period.listed) << c.label;
  }
}

// The last period is current minus previous, here 130 - 100 = 30, but only once the record of now
// has been judged against the current entry. A stranger found in the slot must not be credited
// with the former caller's 30.
TEST(LastPeriodTest, OnlyWhileTheRecordHoldsTheCurrentEntrysName) {
  const PeriodRecord previous = U("ALICE", 100);
  const PeriodRecord current = U("ALICE", 130);
  const PeriodValue thirty{true, {30, 0, 0, 0, 0, 0}};
  // Listed with 0, which is not the same as the next value, where the record is in no last list at
  // all.
  const PeriodValue zero{true, {}};
  const PeriodValue none{};
  // The table holds pointers to these records, so they have to be named locals that outlive it.
  const PeriodRecord frozen_previous = Marked(U("ALICE", 100), kUp);
  const PeriodRecord frozen_current = Marked(U("ALICE", 130), kUp);
  const PeriodRecord stale_current = Marked(U("ALICE", 130), kAllFrozen, true);
  const PeriodRecord taken_previous = Marked(U("LOOPBACK", 900, true), 0, false, true);
  const PeriodRecord renamed_current = U("ALICIA", 130);
  struct {
    const char* label;
    // Chooses the pair to subtract: in use it is current minus previous, rolling over it is now
    // minus current, since the period just ended is the one the current baseline began. The other
    // three actions leave the last period empty.
    BaselineAction action;
    const PeriodRecord* current;
    const PeriodRecord* previous;
    // Tells two cases apart that both pass a null previous: a baseline that has no entry for this
    // record, where the current 130 counts whole, and no previous baseline at all, where nothing
    // is listed.
    bool previous_known;
    PeriodRecord now;
    PeriodValue value;
  } cases[] = {
      {"the same caller: current minus previous", BaselineAction::kUse, &current, &previous, true,
       U("ALICE", 140), thirty},
      {"renamed since: learned, so still the holder", BaselineAction::kUse, &current, &previous,
       true, U("ALICIA", 130), thirty},
      {"another name and a lower counter since: stale, 0", BaselineAction::kUse, &current,
       &previous, true, U("MALLORY", 3), zero},
      {"lowered this period: the current value was kept, so the last period is whole",
       BaselineAction::kUse, &current, &previous, true, U("ALICE", 30), thirty},
      {"frozen in the current entry already: its kept value still counts", BaselineAction::kUse,
       &frozen_current, &previous, true, U("ALICE", 30), thirty},
      {"frozen in the previous entry: 0", BaselineAction::kUse, &current, &frozen_previous, true,
       U("ALICE", 140), zero},
      {"a stale current entry: 0", BaselineAction::kUse, &stale_current, &previous, true,
       U("ALICE", 140), zero},
      {"the previous taken by another name: the current as it is", BaselineAction::kUse,
       &renamed_current, &taken_previous, true, U("ALICIA", 140),
       PeriodValue{true, {130, 0, 0, 0, 0, 0}}},
      {"new since the current baseline: in no last list", BaselineAction::kUse, nullptr, &previous,
       true, U("NEW", 5), none},
      {"new between the two baselines: the current as it is", BaselineAction::kUse, &current,
       nullptr, true, U("ALICE", 130), PeriodValue{true, {130, 0, 0, 0, 0, 0}}},
      {"no previous baseline: empty", BaselineAction::kUse, &current, nullptr, false,
       U("ALICE", 130), none},
      {"rolling over: now minus the current baseline", BaselineAction::kRoll, &current, &previous,
       true, U("ALICE", 145), PeriodValue{true, {15, 0, 0, 0, 0, 0}}},
      {"rolling over a counter frozen in the current one: 0", BaselineAction::kRoll,
       &frozen_current, &previous, true, U("ALICE", 145), zero},
      {"rolling over another name and a lower counter: 0", BaselineAction::kRoll, &current,
       &previous, true, U("MALLORY", 3), zero},
      {"rolling over a newcomer in a Deleted caller's slot: from zero", BaselineAction::kRoll,
       &taken_previous, nullptr, false, U("FRESH CALLER", 10),
       PeriodValue{true, {10, 0, 0, 0, 0, 0}}},
      {"rolling over, new since it: from zero", BaselineAction::kRoll, nullptr, nullptr, false,
       U("NEW", 5), PeriodValue{true, {5, 0, 0, 0, 0, 0}}},
      {"taking a first baseline: empty", BaselineAction::kTake, nullptr, nullptr, false,
       U("ALICE", 5), none},
      {"beginning anew: empty", BaselineAction::kBeginAnew, &current, &previous, true,
       U("ALICE", 500), none},
      {"stopped: empty", BaselineAction::kStop, &current, &previous, true, U("ALICE", 500), none},
  };
  for (const auto& c : cases) {
    // Alice down to 30 in this period still shows 130 - 100 = 30 for the last one, because her
    // fall only marks the current entry and its 130 is kept. Rolling over at 145 gives 145 - 130 =
    // 15, and the previous baseline plays no part in it.
    EXPECT_EQ(StepKind(c.action, c.current, c.previous, c.previous_known, c.now).last_period,
              c.value)
        << c.label;
  }
}

// The matched path the pass takes for nearly every record gives what the rules give.
TEST(MatchedStepTest, AgreesWithTheRules) {
  // With the second counter frozen here, current minus previous has to give 0 for it and not 50 -
  // 40 = 10, which shows whether the lanes respect the previous entry's marks.
  const PeriodRecord previous = Marked(R("ALICE", {100, 40, 5, 5, 10, 10}), kDown);
  // A taken entry under another name: nothing of it may be subtracted, so the current values count
  // as they are.
  const PeriodRecord taken = Marked(R("LOOPBACK", {500, 40, 5, 5, 10, 10}, true), 0, false, true);
  const PeriodRecord entries[] = {
      R("ALICE", {130, 50, 10, 5, 20, 30}),
      Marked(R("ALICE", {130, 50, 10, 5, 20, 30}), kUp | kCalls),
      Marked(R("ALICE", {130, 50, 10, 5, 20, 30}), kAllFrozen, true),
  };
  // Same name and no counter lower than in the entries below, so each of them matches. The gains
  // are 20, 10, 0, 1, 0, 0 before any frozen mark is applied.
  const PeriodRecord now = R("ALICE", {150, 60, 10, 6, 20, 30});
  // Three entries, three previous ones and two actions make 18 combinations, each worked out by
  // both paths and compared.
  for (const PeriodRecord& entry : entries) {
    for (const PeriodRecord* prev :
         {&previous, &taken, static_cast<const PeriodRecord*>(nullptr)}) {
      for (const BaselineAction action : {BaselineAction::kUse, BaselineAction::kRoll}) {
        // Only fills the argument when there is no previous entry; the flag passed just before it
        // says whether the lanes count.
        const PeriodLanes none;
        // MatchedStep is meant for a matching pair only, so without the match the comparisons
        // below would say nothing.
        ASSERT_TRUE(MatchesEntry(LanesOf(entry), LanesOf(now)));
        // Rolling is passed as a plain flag because just two actions get this far: the other three
        // have no entry to count against.
        const KindLaneStep fast =
            MatchedStep(action == BaselineAction::kRoll, LanesOf(entry), prev != nullptr,
                        prev != nullptr ? LanesOf(*prev) : none, true, LanesOf(now));
        const KindStep rules = StepKind(action, &entry, prev, true, now);
        // A match promises that the entry stays as it is and adds nothing to the start-over tally,
        // so the two period values are all the fast path has to deliver.
        EXPECT_FALSE(rules.learned);
        EXPECT_FALSE(rules.changed);
        // The lanes are turned back into counters so that both results can be compared as the same
        // type.
        EXPECT_EQ((PeriodValue{fast.this_listed, CountersOf(fast.this_counters)}),
                  rules.this_period);
        EXPECT_EQ((PeriodValue{fast.last_listed, CountersOf(fast.last_counters)}),
                  rules.last_period);
      }
    }
  }
  // Anything to learn is no match: a counter below its value (frozen or not), another Deleted
  // flag or name, a taken entry.
  const PeriodRecord alice = R("ALICE", {130, 50, 10, 5, 20, 30});
  // JudgeRecord would learn nothing here, as the counter is frozen already, yet the pair is
  // refused. Refusing too much only sends the record through the rules, whereas a wrong match
  // would skip something to be learned.
  EXPECT_FALSE(
      MatchesEntry(LanesOf(Marked(alice, kUp)), LanesOf(R("ALICE", {1, 50, 10, 5, 20, 30}))));
  EXPECT_FALSE(MatchesEntry(LanesOf(alice), LanesOf(R("ALICE", {130, 50, 10, 5, 20, 30}, true))));
  EXPECT_FALSE(MatchesEntry(LanesOf(alice), LanesOf(R("ALICIA", {130, 50, 10, 5, 20, 30}))));
  // Name and counters agree, but the kept caller is back in his slot and the taken mark has to be
  // cleared, which only the rules can do.
  EXPECT_FALSE(MatchesEntry(LanesOf(Marked(alice, 0, false, true)), LanesOf(alice)));
}

// The start-over test counts entries neither Deleted nor taken whose record now holds another
// name or a counter lower than one not frozen.
TEST(StartOverTest, CountsOnlyWhatMayBeAnotherCaller) {
  const Counters base{100, 50, 10, 5, 20, 30};
  struct {
    const char* label;
    PeriodRecord entry;
    PeriodRecord now;
    // Whether the record adds to the changed ones.
    bool counts;
  } cases[] = {
      {"the same, grown", R("A", base), R("A", {101, 50, 10, 5, 20, 30}), false},
      {"renamed", R("A", base), R("B", base), true},
      {"a counter lowered", R("A", base), R("A", {99, 50, 10, 5, 20, 30}), true},
      {"lower only where frozen", Marked(R("A", base), kUp), R("A", {99, 50, 10, 5, 20, 30}),
       false},
      {"Deleted in the entry", R("A", base, true), R("B", {0, 0, 0, 0, 0, 0}), false},
      {"taken", Marked(R("A", base, true), 0, false, true), R("B", {0, 0, 0, 0, 0, 0}), false},
  };
  for (const auto& c : cases) {
    // A fresh tally of 100 entries for each case, so that no count carries over into the next.
    StartOverTally tally{100, 0};
    TallyStartOver(tally, c.entry, c.now);
    // A single rename counts here although JudgeRecord follows it without trouble. Taken alone it
    // means little, but many at once are the sign of records that have moved.
    EXPECT_EQ(tally.changed, c.counts ? 1U : 0U) << c.label;
  }
}

// Both conditions have to hold. Below 500 records the floor of 5 decides: 4 of 100 is four percent
// and still too few. From 500 on the percentage decides: 5 of 500 is exactly one percent and not
// enough, 6 is.
TEST(StartOverTest, MoreThanOnePercentAndAtLeastFive) {
  struct {
    std::uint64_t records;
    std::uint64_t changed;
    bool starts_over;
  } cases[] = {
      {600, 6, false}, {600, 7, true},  // 1% of 600 is 6: more than 6
      {500, 5, false}, {500, 6, true},  // exactly 1% is not more
      {100, 4, false}, {100, 5, true},  // at least 5 in a small file
      {10, 4, false},  {10, 5, true},  {0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsOver(StartOverTally{c.records, c.changed}), c.starts_over)
        << c.changed << " of " << c.records;
  }
}

// --- Dated runs --------------------------------------------------------------------------
//
// A stand-in for the run: what the file keeps for one kind, and a run that does each step the
// rules give, record by record, with the warnings of each outcome.

struct Baseline {
  // The day the baseline was taken, which is the day its lists count from and need not be the
  // first day of a week or month.
  CivilDate taken;
  std::vector<PeriodRecord> records;  // record 2 first
};

// All that lasts from one run to the next. A previous baseline comes about by rolling over and is
// dropped by any other change of the current one, so within a scenario there is none without a
// current one.
struct Kept {
  std::optional<Baseline> current;
  std::optional<Baseline> previous;
};

struct RunResult {
  BaselineOutcome outcome = BaselineOutcome::kUnchanged;
  // One value for each user, in record order. A stopped run leaves both lists empty instead of
  // filling them with zeros.
  std::vector<std::optional<PeriodValue>> this_period;  // UploadK's view below
  std::vector<std::optional<PeriodValue>> last_period;
  // Kept in the order they are raised, since the tests compare the whole list.
  std::vector<std::string> messages;
};

// Cuts the kept baselines down to the dates and the number of entries, which is what the calendar
// decisions work from. RunKind also uses it to compare its own changes with what NextBaselines
// foretells.
KindBaselines BaselinesOf(const Kept& kept) {
  KindBaselines baselines;
  if (kept.current) {
    baselines.has_current = true;
    baselines.current_taken = kept.current->taken;
    baselines.current_records = kept.current->records.size();
  }
  if (kept.previous) {
    baselines.has_previous = true;
    baselines.previous_taken = kept.previous->taken;
  }
  return baselines;
}

// Null means either that there is no baseline or that it has no entry at this index, so a caller
// who must tell these apart needs has_previous too. The pointer leads into the kept records and
// holds only until they are replaced.
const PeriodRecord* Held(const std::optional<Baseline>& baseline, std::size_t index) {
  if (!baseline || index >= baseline->records.size()) return nullptr;
  return &baseline->records[index];
}

// Decides by the calendar, steps through every record, and only then settles the outcome, because
// whether to start over depends on the tally of the whole file. After that it changes the
// baselines and adds the warnings. The users vector is the whole file, index for index with the
// entries.
RunResult RunKind(Kept& kept, PeriodKind kind, Weekday starts, const CivilDate& today,
                  const std::vector<PeriodRecord>& users) {
  RunResult result;
  // Taken before anything is changed, because the warnings and NextBaselines below still need the
  // old dates after the kept baselines have moved on.
  const KindBaselines before = BaselinesOf(kept);
  const BaselineAction action = DecideBaseline(kind, starts, today, before);
  // Returns before anything in kept is touched, so a run with the clock put right goes on as if
  // this one had not been: 1 K at the baseline and 4 K afterwards give 3.
  if (action == BaselineAction::kStop) {
    result.outcome = BaselineOutcome::kStopped;
    result.messages.push_back(ClockBackProblem(kind, today, before.current_taken));
    return result;
  }
  StartOverTally tally = BeginStartOverTally(before);
  // What is learned is gathered apart, so the kept entries stay as they were until the whole file
  // has been judged.
  std::vector<std::optional<PeriodRecord>> learned(users.size());
  std::uint64_t cannot_follow = 0;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const PeriodRecord* current = Held(kept.current, i);
    const PeriodRecord* previous = Held(kept.previous, i);
    // A baseline may be there without an entry for this record, so its presence is passed as well
    // as the pointer.
    const KindStep step = StepKind(action, current, previous, before.has_previous, users[i]);
    result.this_period.push_back(step.this_period);
    result.last_period.push_back(step.last_period);
    // Counted on its own, since a record can be changed for the start-over test and still be
    // followed, as after a rename.
    tally.changed += step.changed ? 1 : 0;
    if (step.learned) learned[i] = step.judged.entry;
    // The judgement is looked at only when something was learned, so an entry that has long been
    // stale raises no new warning.
    cannot_follow += step.learned && step.judged.cannot_follow ? 1 : 0;
  }
  // Entries whose records were cut off cannot be found changed, so they must not thin out the
  // percentage. With 600 entries and 500 records left, 6 changed ones are more than 5 and start
  // over; measured against 600 they would not.
  tally.baseline_records = std::min<std::uint64_t>(tally.baseline_records, users.size());
  // Comes after the pass because a file full of strangers overrules the calendar: a run that was
  // to use the baseline or roll it over becomes a start-over.
  result.outcome = ResolveBaseline(action, StartsOver(tally));
  // What the run learned is kept in the baseline in use.
  if (action == BaselineAction::kUse || action == BaselineAction::kRoll) {
    // Must come before the roll further down, which copies the current baseline to the previous
    // one. A name or mark learned in the rolling run itself would otherwise be missing from the
    // previous entry, and later runs would work out the last period from the wrong state.
    for (std::size_t i = 0; i < users.size(); ++i) {
      if (learned[i]) kept.current->records[i] = *learned[i];
    }
  }
  if (result.outcome == BaselineOutcome::kStartedOver) {
    // The lists count from this run: all 0, no last period.
    for (auto& value : result.this_period) value = PeriodValue{true, {}};
    // Not listed, as opposed to listed with 0: with records that may have moved, nothing can be
    // said of the last period.
    for (auto& value : result.last_period) value = PeriodValue{};
    // The tally has been cut to the records still present by now, so the message speaks of 500
    // records and not of 600 after a cut by 100.
    result.messages.push_back(StartOverWarning(kind, tally, before.current_taken, today));
  }
  if (result.outcome == BaselineOutcome::kBegunAnew) {
    result.messages.push_back(WholePeriodMissedWarning(kind, starts, today, before.current_taken));
  }
  // Left out after a start-over, because its promise that those records count 0 until the next
  // period no longer holds: they have a fresh entry and count from today.
  if (cannot_follow > 0 && result.outcome != BaselineOutcome::kStartedOver) {
    result.messages.push_back(CannotFollowWarning(kind, cannot_follow));
  }
  // The state the run should leave behind, foretold before it is changed. The change is then made
  // by hand below and the two are compared.
  const KindBaselines after = NextBaselines(result.outcome, before, today, users.size());
  EXPECT_EQ(ChangesBaselines(result.outcome), !(after == before));
  // Has to run before the current baseline is replaced, and takes its entries along with their
  // marks.
  if (result.outcome == BaselineOutcome::kRolled) kept.previous = kept.current;
  if (ChangesBaselines(result.outcome)) {
    // After a first baseline, a missed period or a start-over no earlier baseline adjoins the new
    // one, so keeping it would give a last period that did not end where this one begins.
    if (result.outcome != BaselineOutcome::kRolled) kept.previous.reset();
    // The entries are the records of today without any marks, so a counter frozen in the old
    // period counts again. Carol, reset to 0 and back at 70 on the day of the roll, shows 5 when
    // she stands at 75.
    Baseline fresh{today, users};
    // Records the user file lacks keep the entries they had, stale.
    for (std::size_t i = users.size(); kept.current && i < kept.current->records.size(); ++i) {
      // The loop starts just behind the last user, so each push lands at the index the entry had
      // before, and index and record stay in step.
      PeriodRecord entry = kept.current->records[i];
      entry.frozen = kAllFrozen;
      // Should the record come back, nobody knows what happened to it meanwhile, so it counts 0
      // until the next baseline.
      entry.stale = true;
      fresh.records.push_back(entry);
    }
    kept.current = fresh;
  }
  // Covers the dates and the number of entries, the stale ones appended above included.
  EXPECT_EQ(BaselinesOf(kept), after);
  // Works from the state after the run. Its last argument marks a first baseline, whose start is
  // told even if it falls on the first day of the period, such as 2028-01-01; a roll on the first
  // day says nothing.
  if (auto warning =
          CountFromWarning(kind, starts, today, after, result.outcome == BaselineOutcome::kTaken)) {
    result.messages.push_back(*warning);
  }
  // Speaks up if there is no previous baseline or if the two do not lie on the bounds of a period.
  // With baselines of 2027-01-04 and 2027-01-11 it stays silent.
  if (auto warning = LastCoverWarning(kind, starts, after)) result.messages.push_back(*warning);
  return result;
}

// A list's UploadK values: -1 for a record in no such list.
std::vector<std::int64_t> UploadK(const std::vector<std::optional<PeriodValue>>& values) {
  std::vector<std::int64_t> upload_k;
  for (const auto& value : values) {
    // Counters are not negative, so -1 cannot be mistaken for a count.
    upload_k.push_back(value && value->listed ? std::int64_t{value->counters[0]} : -1);
  }
  return upload_k;
}

// One run and all it should give. What went before it is not stated here, since it comes from the
// runs listed above it in the same scenario.
struct DatedRun {
  CivilDate today;
  // Given for each run and not for the scenario, so that the first day of the week can change
  // between two runs.
  Weekday starts;
  std::vector<PeriodRecord> users;
  BaselineOutcome outcome;
  std::vector<std::int64_t> this_period;  // UploadK of each user in the `week`/`month` list
  std::vector<std::int64_t> last_period;  // ... and in the `last` list
  std::vector<std::string> messages;
};

// The runs share one Kept and are listed in the order they are played, which is not always by
// date: one scenario has a run with the clock gone back.
struct Scenario {
  const char* label;
  PeriodKind kind;
  std::vector<DatedRun> runs;
};

constexpr auto kMonday = Weekday::kMonday;
constexpr auto kSunday = Weekday::kSunday;
constexpr auto kWeek = PeriodKind::kWeek;
constexpr auto kMonth = PeriodKind::kMonth;
using O = BaselineOutcome;

// In the first scenario ALICE enters the baseline of Wednesday 2026-12-30 with 100. On Sunday 130
// gives 30. On Monday 2027-01-04 the week rolls, 150 - 100 = 50 becomes the last week, and 150 is
// the new start. CAROL appears on the 6th with 7: all 7 count for this week, and she is in no last
// list, since the current baseline does not know her. When it rolls on the 11th she counts from
// zero with 9.
TEST(DatedRunsTest, BaselinesRollAndWarnAsTheCalendarGoes) {
  const Scenario scenarios[] = {
      {"a week boundary and a year change, a new caller mid-week",
       kWeek,
       {
           {D(2026, 12, 30),
            kMonday,
            {U("ALICE", 100), U("BOB", 10)},
            O::kTaken,
            {0, 0},
            {-1, -1},
            {"week lists count from 2026-12-30, not 2026-12-28",
             "last week lists are empty: there is no week baseline before the one of 2026-12-30"}},
           {D(2027, 1, 3),
            kMonday,
            {U("ALICE", 130), U("BOB", 10)},
            O::kUnchanged,
            {30, 0},
            {-1, -1},
            {"week lists count from 2026-12-30, not 2026-12-28",
             "last week lists are empty: there is no week baseline before the one of 2026-12-30"}},
           {D(2027, 1, 4),
            kMonday,
            {U("ALICE", 150), U("BOB", 25)},
            O::kRolled,
            {0, 0},
            {50, 15},
            {"last week lists cover 2026-12-30 to 2027-01-04, not 2026-12-28 to 2027-01-04"}},
           {D(2027, 1, 6),
            kMonday,
            {U("ALICE", 160), U("BOB", 25), U("CAROL", 7)},
            O::kUnchanged,
            {10, 0, 7},
            {50, 15, -1},
            {"last week lists cover 2026-12-30 to 2027-01-04, not 2026-12-28 to 2027-01-04"}},
           {D(2027, 1, 11),
            kMonday,
            {U("ALICE", 170), U("BOB", 30), U("CAROL", 9)},
            O::kRolled,
            {0, 0, 0},
            {20, 5, 9},
            {}},
       }},
      {"month boundaries, a year change, a whole month without a run",
       kMonth,
       {
           {D(2026, 12, 15),
            kMonday,
            {U("A", 10)},
            O::kTaken,
            {0},
            {-1},
            {"month lists count from 2026-12-15, not 2026-12-01",
             "last month lists are empty: there is no month baseline before the one of "
             "2026-12-15"}},
           {D(2027, 1, 1),
            kMonday,
            {U("A", 40)},
            O::kRolled,
            {0},
            {30},
            {"last month lists cover 2026-12-15 to 2027-01-01, not 2026-12-01 to 2027-01-01"}},
           {D(2027, 1, 31),
            kMonday,
            {U("A", 45)},
            O::kUnchanged,
            {5},
            {30},
            {"last month lists cover 2026-12-15 to 2027-01-01, not 2026-12-01 to 2027-01-01"}},
           {D(2027, 2, 1), kSunday, {U("A", 50)}, O::kRolled, {0}, {10}, {}},
           {D(2027, 4, 2),
            kMonday,
            {U("A", 80)},
            O::kBegunAnew,
            {0},
            {-1},
            {"no run from 2027-03-01 to 2027-03-31, a whole month: month lists begin anew from "
             "2027-04-02, and last month lists are empty",
             "month lists count from 2027-04-02, not 2027-04-01",
             "last month lists are empty: there is no month baseline before the one of "
             "2027-04-02"}},
       }},
      {"a month over the leap day",
       kMonth,
       {
           {D(2028, 2, 29),
            kMonday,
            {U("A", 5)},
            O::kTaken,
            {0},
            {-1},
            {"month lists count from 2028-02-29, not 2028-02-01",
             "last month lists are empty: there is no month baseline before the one of "
             "2028-02-29"}},
           {D(2028, 3, 1),
            kMonday,
            {U("A", 9)},
            O::kRolled,
            {0},
            {4},
            {"last month lists cover 2028-02-29 to 2028-03-01, not 2028-02-01 to 2028-03-01"}},
       }},
      {"a month rolled over late, on the leap day, and again the next day",
       kMonth,
       {
           {D(2028, 1, 1),
            kMonday,
            {U("A", 40)},
            O::kTaken,
            {0},
            {-1},
            {"month lists count from 2028-01-01",
             "last month lists are empty: there is no month baseline before the one of "
             "2028-01-01"}},
           {D(2028, 2, 29),
            kMonday,
            {U("A", 60)},
            O::kRolled,
            {0},
            {20},
            {"month lists count from 2028-02-29, not 2028-02-01",
             "last month lists cover 2028-01-01 to 2028-02-29, not 2028-01-01 to 2028-02-01"}},
           {D(2028, 3, 1),
            kMonday,
            {U("A", 61)},
            O::kRolled,
            {0},
            {1},
            {"last month lists cover 2028-02-29 to 2028-03-01, not 2028-02-01 to 2028-03-01"}},
       }},
      {"a week over the leap day",
       kWeek,
       {
           {D(2028, 2, 28),
            kMonday,
            {U("A", 1)},
            O::kTaken,
            {0},
            {-1},
            {"week lists count from 2028-02-28",
             "last week lists are empty: there is no week baseline before the one of 2028-02-28"}},
           {D(2028, 2, 29),
            kMonday,
            {U("A", 3)},
            O::kUnchanged,
            {2},
            {-1},
            {"last week lists are empty: there is no week baseline before the one of 2028-02-28"}},
           {D(2028, 3, 6), kMonday, {U("A", 10)}, O::kRolled, {0}, {9}, {}},
           {D(2028, 3, 7), kMonday, {U("A", 12)}, O::kUnchanged, {2}, {9}, {}},
       }},
      {"a week rolled over a day late, on the leap day",
       kWeek,
       {
           {D(2028, 2, 22),
            kMonday,
            {U("A", 100)},
            O::kTaken,
            {0},
            {-1},
            {"week lists count from 2028-02-22, not 2028-02-21",
             "last week lists are empty: there is no week baseline before the one of 2028-02-22"}},
           {D(2028, 2, 29),
            kMonday,
            {U("A", 120)},
            O::kRolled,
            {0},
            {20},
            {"week lists count from 2028-02-29, not 2028-02-28",
             "last week lists cover 2028-02-22 to 2028-02-29, not 2028-02-21 to 2028-02-28"}},
           {D(2028, 3, 1),
            kMonday,
            {U("A", 121)},
            O::kUnchanged,
            {1},
            {20},
            {"week lists count from 2028-02-29, not 2028-02-28",
             "last week lists cover 2028-02-22 to 2028-02-29, not 2028-02-21 to 2028-02-28"}},
       }},
      {"a whole week without a run",
       kWeek,
       {
           {D(2027, 1, 4),
            kMonday,
            {U("A", 1)},
            O::kTaken,
            {0},
            {-1},
            {"week lists count from 2027-01-04",
             "last week lists are empty: there is no week baseline before the one of 2027-01-04"}},
           {D(2027, 1, 20),
            kMonday,
            {U("A", 9)},
            O::kBegunAnew,
            {0},
            {-1},
            {"no run from 2027-01-11 to 2027-01-17, a whole week: week lists begin anew from "
             "2027-01-20, and last week lists are empty",
             "week lists count from 2027-01-20, not 2027-01-18",
             "last week lists are empty: there is no week baseline before the one of 2027-01-20"}},
       }},
      {"the clock gone back stops, and runs again once put right",
       kWeek,
       {
           {D(2027, 1, 4),
            kMonday,
            {U("A", 1)},
            O::kTaken,
            {0},
            {-1},
            {"week lists count from 2027-01-04",
             "last week lists are empty: there is no week baseline before the one of 2027-01-04"}},
           {D(2027, 1, 3),
            kMonday,
            {U("A", 2)},
            O::kStopped,
            {},
            {},
            {"the clock went back: today is 2027-01-03, before the week baseline taken "
             "2027-01-04"}},
           {D(2027, 1, 4),
            kMonday,
            {U("A", 4)},
            O::kUnchanged,
            {3},
            {-1},
            {"last week lists are empty: there is no week baseline before the one of 2027-01-04"}},
       }},
      {"weeks start on Sunday instead of Monday: nothing lost",
       kWeek,
       {
           {D(2027, 1, 4),
            kMonday,
            {U("A", 10)},
            O::kTaken,
            {0},
            {-1},
            {"week lists count from 2027-01-04",
             "last week lists are empty: there is no week baseline before the one of 2027-01-04"}},
           {D(2027, 1, 10),
            kSunday,
            {U("A", 25)},
            O::kRolled,
            {0},
            {15},
            {"last week lists cover 2027-01-04 to 2027-01-10, not 2027-01-03 to 2027-01-10"}},
           {D(2027, 1, 12),
            kSunday,
            {U("A", 30)},
            O::kUnchanged,
            {5},
            {15},
            {"last week lists cover 2027-01-04 to 2027-01-10, not 2027-01-03 to 2027-01-10"}},
       }},
      {"weeks start on Monday instead of Sunday: nothing lost",
       kWeek,
       {
           {D(2027, 1, 3),
            kSunday,
            {U("A", 10)},
            O::kTaken,
            {0},
            {-1},
            {"week lists count from 2027-01-03",
             "last week lists are empty: there is no week baseline before the one of 2027-01-03"}},
           {D(2027, 1, 4),
            kMonday,
            {U("A", 12)},
            O::kRolled,
            {0},
            {2},
            {"last week lists cover 2027-01-03 to 2027-01-04, not 2026-12-28 to 2027-01-04"}},
       }},
      {"a renamed caller, a takeover and a sysop reset through a week",
       kWeek,
       {
           {D(2027, 1, 4),
            kMonday,
            {U("ALICE", 100), U("BOB", 100), U("CAROL", 100)},
            O::kTaken,
            {0, 0, 0},
            {-1, -1, -1},
            {"week lists count from 2027-01-04",
             "last week lists are empty: there is no week baseline before the one of 2027-01-04"}},
           // Alice renamed, Bob's record (not Deleted) taken over by Dave: another name and a
           // lower counter, which cannot be followed, so 0 for the rest of the week; Carol
           // reset to 0.
           {D(2027, 1, 5),
            kMonday,
            {U("ALICIA", 120), U("DAVE", 8), U("CAROL", 0)},
            O::kUnchanged,
            {20, 0, 0},
            {-1, -1, -1},
            {"week lists: 1 records hold another name and a lower counter; they count 0 until the "
             "next week",
             "last week lists are empty: there is no week baseline before the one of 2027-01-04"}},
           // Carol climbs back but stays below her baseline: 0 for the rest of the week; Dave
           // holds the name learned, and counts 0 still, without a warning.
           {D(2027, 1, 10),
            kMonday,
            {U("ALICIA", 130), U("DAVE", 20), U("CAROL", 60)},
            O::kUnchanged,
            {30, 0, 0},
            {-1, -1, -1},
            {"last week lists are empty: there is no week baseline before the one of 2027-01-04"}},
           // The stale entry starts the last week: Dave 0 there too.
           {D(2027, 1, 11),
            kMonday,
            {U("ALICIA", 140), U("DAVE", 25), U("CAROL", 70)},
            O::kRolled,
            {0, 0, 0},
            {40, 0, 0},
            {}},
           // Bob's record taken over again after the roll: stale in the current baseline, so 0
           // in both lists.
           {D(2027, 1, 12),
            kMonday,
            {U("ALICIA", 140), U("ERIN", 1), U("CAROL", 75)},
            O::kUnchanged,
            {0, 0, 5},
            {40, 0, 0},
            {"week lists: 1 records hold another name and a lower counter; they count 0 until the "
             "next week"}},
       }},
  };
  // A late run rolls over as long as no whole period lies between: 2028-02-22 to 2028-02-29 only
  // crosses into the next week. From 2027-01-04 to 2027-01-20 the week of the 11th to the 17th
  // passed without a run, so its gains cannot be told from those of its neighbours and the lists
  // begin anew.
  for (const auto& scenario : scenarios) {
    // Each scenario begins with no baseline at all, which is why its first run is the one that
    // takes it.
    Kept kept;
    for (const auto& run : scenario.runs) {
      const std::string label = std::string(scenario.label) + ", " + FormatCivilDate(run.today);
      // Changes kept for the runs that follow, so one wrong step usually shows in the later runs
      // as well; the first failing date is the one to look at.
      const RunResult result = RunKind(kept, scenario.kind, run.starts, run.today, run.users);
      EXPECT_EQ(result.outcome, run.outcome) << label;
      // In the takeover scenario DAVE stays at 0 although he grows from 8 to 25, because his entry
      // is stale. The roll gives him a clean entry of 25, and ERIN's 1 in his slot falls below it,
      // so that one becomes stale too.
      EXPECT_EQ(UploadK(result.this_period), run.this_period) << label;
      EXPECT_EQ(UploadK(result.last_period), run.last_period) << label;
      // The whole list is compared, so a warning too many fails just as a missing one does.
      EXPECT_EQ(result.messages, run.messages) << label;
    }
  }
}

// A user file of `count` records, each caller with 100 K.
std::vector<PeriodRecord> Callers(std::size_t count) {
  std::vector<PeriodRecord> users;
  // Every name is different, so a record that has moved by even one place shows up as another name
  // although all counters are equal.
  for (std::size_t i = 0; i < count; ++i) users.push_back(U("CALLER " + std::to_string(i), 100));
  return users;
}

// Builds a baseline and a file that differs from it in a known number of records, then checks on
// which side of the threshold the run falls, within the week as well as when it would roll over.
TEST(DatedRunsTest, APackedCutOrRestoredFileStartsOverAtItsThreshold) {
  struct {
    const char* label;
    std::size_t records;
    int renamed;          // records now holding another name
    int lowered;          // records now with a lower counter (a backup restored)
    int deleted_changed;  // changed records that were Deleted in the baseline: not counted
    std::size_t cut;      // records the file no longer holds: not counted
    bool roll;            // the run is in the next week (else in the same one)
    BaselineOutcome outcome;
  } cases[] = {
      {"600 records, 6 changed", 600, 3, 3, 0, 0, false, O::kUnchanged},
      {"600 records, 7 changed", 600, 4, 3, 0, 0, false, O::kStartedOver},
      {"600 records, 6 changed and 3 Deleted ones", 600, 6, 0, 3, 0, false, O::kUnchanged},
      // Over the 500 entries whose records the file still holds.
      {"600 records, 5 changed, cut by 100", 600, 5, 0, 0, 100, false, O::kUnchanged},
      {"600 records, 6 changed, cut by 100", 600, 6, 0, 0, 100, false, O::kStartedOver},
      {"600 records, 7 changed, rolling over", 600, 0, 7, 0, 0, true, O::kStartedOver},
      {"600 records, 6 changed, rolling over", 600, 0, 6, 0, 0, true, O::kRolled},
      {"20 records, 4 changed", 20, 4, 0, 0, 0, false, O::kUnchanged},
      {"20 records, 5 changed", 20, 2, 3, 0, 0, false, O::kStartedOver},
      {"20 records, 4 changed and 1 Deleted", 20, 4, 0, 1, 0, true, O::kRolled},
      {"20 records, 5 changed, rolling over", 20, 5, 0, 0, 0, true, O::kStartedOver},
  };
  for (const auto& c : cases) {
    std::vector<PeriodRecord> baseline = Callers(c.records);
    // Deleted entries are marked from the end of the file, while the renamed and lowered records
    // below are taken from its start, so the groups do not overlap.
    for (int i = 0; i < c.deleted_changed; ++i) baseline[c.records - 1 - i].deleted = true;
    std::vector<PeriodRecord> now = baseline;
    for (auto& record : now) record.deleted = false;
    // Runs on through both loops, so that each change hits a record of its own: 4 renamed and 3
    // lowered make 7 changed records and not fewer.
    std::size_t at = 0;
    // 150 is above the 100 of the entry, so the name alone makes the record count as changed.
    for (int i = 0; i < c.renamed; ++i) now[at++] = U("SOMEONE ELSE", 150);
    // One below the baseline's 100 with the name left alone, so only the counter makes it count.
    for (int i = 0; i < c.lowered; ++i) now[at++].counters[0] = 99;
    // Another name and a lower counter, which would count twice over if the entry were not
    // Deleted. As it is, 6 changed records and 3 of these stay at 6.
    for (int i = 0; i < c.deleted_changed; ++i) now[c.records - 1 - i] = U("REUSED", 0);
    now.resize(c.records - c.cut);

    Kept kept;
    kept.current = Baseline{D(2027, 1, 4), baseline};
    // Put in place so that a start-over has something to drop.
    kept.previous = Baseline{D(2026, 12, 28), baseline};
    // 2027-01-11 is the Monday after the baseline and would roll the week over; 2027-01-06 is
    // still in the same week.
    const CivilDate today = c.roll ? D(2027, 1, 11) : D(2027, 1, 6);
    const RunResult result = RunKind(kept, kWeek, kMonday, today, now);
    EXPECT_EQ(result.outcome, c.outcome) << c.label;
    if (c.outcome == O::kStartedOver) {
      // The replaced Deleted records are left out, as the warning must not count them either.
      const std::size_t changed = static_cast<std::size_t>(c.renamed + c.lowered);
      // Stops here if there is no message, since the next check reads the first one.
      ASSERT_FALSE(result.messages.empty()) << c.label;
      // The start-over warning is raised before the others, so it has to be the first.
      EXPECT_EQ(result.messages[0],
                std::to_string(changed) + " of the " + std::to_string(c.records - c.cut) +
                    " user records of the week baseline of 2027-01-04 now hold another name or "
                    "a lower counter, so the user file was packed, renumbered or restored from a "
                    "backup: week lists begin anew from " +
                    FormatCivilDate(today) + ", and last week lists are empty")
          << c.label;
      EXPECT_FALSE(kept.previous.has_value()) << c.label << ": the previous one is unknown";
      EXPECT_EQ(kept.current->taken, today) << c.label;
      // One -1 for each record the file still holds.
      EXPECT_EQ(UploadK(result.last_period), std::vector<std::int64_t>(now.size(), -1));
    }
  }

  // A packed file: one Deleted record removed moves every later record down by one.
  std::vector<PeriodRecord> baseline = Callers(600);
  // Only a Deleted record is dropped by packing, and its own entry does not count towards the
  // threshold.
  baseline[100].deleted = true;
  std::vector<PeriodRecord> packed = baseline;
  // From index 100 on each record now holds the name that was one further along. The entry at 100
  // is Deleted and does not count, which leaves 101 to 598, or 498 changed of the 599 still
  // present.
  packed.erase(packed.begin() + 100);
  Kept kept;
  kept.current = Baseline{D(2027, 1, 4), baseline};
  // The day is in the same week and all counters are 100 as before, so the shifted names alone
  // bring about the start-over.
  EXPECT_EQ(RunKind(kept, kWeek, kMonday, D(2027, 1, 5), packed).outcome, O::kStartedOver);
}

TEST(DatedRunsTest, BothKindsRollOverInOneRun) {
  // Monday 2027-02-01 begins a week and a month.
  Kept week;
  // Each kind has baselines of its own, so rolling the one over leaves the other as it was.
  Kept month;
  // This run and the next only take the first baselines, each on the first day of its period;
  // their results are not needed.
  RunKind(week, kWeek, kMonday, D(2027, 1, 25), {U("A", 10)});
  RunKind(month, kMonth, kMonday, D(2027, 1, 1), {U("A", 2)});
  const RunResult week_run = RunKind(week, kWeek, kMonday, D(2027, 2, 1), {U("A", 30)});
  const RunResult month_run = RunKind(month, kMonth, kMonday, D(2027, 2, 1), {U("A", 30)});
  EXPECT_EQ(week_run.outcome, O::kRolled);
  EXPECT_EQ(month_run.outcome, O::kRolled);
  // The same 30 K gives 30 - 10 = 20 for the week and, below, 30 - 2 = 28 for the month, since
  // each kind subtracts its own baseline.
  EXPECT_EQ(UploadK(week_run.last_period), std::vector<std::int64_t>{20});
  EXPECT_EQ(UploadK(month_run.last_period), std::vector<std::int64_t>{28});
  // Both baselines of each kind lie on the first day of a period, so neither the count-from nor
  // the last-cover warning has anything to say.
  EXPECT_TRUE(week_run.messages.empty());
  EXPECT_TRUE(month_run.messages.empty());
}

}  // namespace
}  // namespace zarvine
