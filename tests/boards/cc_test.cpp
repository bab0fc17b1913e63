// The cc board: decoding its record (texts, numbers, attributes, the online time) and the
// 313-byte entry image, checked at literal offsets.
#include "boards/boards.h"

#include "support/caller_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ChooseTheBoard : testing::Environment {
    void SetUp() override { last_caller_board = &cc_board; }
};
const testing::Environment* const board_chosen = testing::AddGlobalTestEnvironment(new ChooseTheBoard);

CallerInfo decode(const std::string& bytes)
{
    const RecordClock clock{2000000000, 0};
    return read_caller(reinterpret_cast<const std::uint8_t*>(bytes.data()), clock);
}

const std::uint8_t* record_bytes(const std::string& record) { return reinterpret_cast<const std::uint8_t*>(record.data()); }

// The entry of the record's caller.
CallHistoryEntry build_history_entry(const std::string& record)
{
    return build_history_entry(decode(record), record_bytes(record));
}

// Ann Example of Springfield at 28,800 bits/s, aged 27, on node 1, 754 seconds from 881700000.
RecordFields caller_fields(const std::string& alias = "Ann", std::uint8_t flags = 0x05)
{
    RecordFields fields;
    fields.alias = alias;
    fields.flags = flags;
    return fields;
}

std::string field(const CallHistoryEntry& entry, std::size_t offset, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(entry.bytes.data()) + offset, size);
}

std::string padded(const std::string& text, std::size_t size)
{
    return text + std::string(size - text.size(), '\0');
}

} // namespace

TEST(DecodeLastCaller, CutsTextsAtTheirLengthCapacityOrFirstZeroByte)
{
    struct Case { std::string text; int stored_length; std::string name; };
    const std::string full(35, 'N');
    const Case cases[] = {
        {"", 0, ""},
        {"Ann Example", 11, "Ann Example"},
        {"Ann Example", 3, "Ann"},               // positions past the length are ignored
        {full, 35, full},                        // a full name ends on the field's last byte
        {full, 36, full},                        // past the capacity: cut to it
        {full, 127, full},
        {full, 128, full},                       // negative as a signed byte: cut all the same
        {full, 255, full},
        {std::string("An\0n", 4), 4, "An"},      // a zero byte ends the text
        {"100% %n%s", 9, "100% %n%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored_length);
        std::string bytes = make_record();
        put_text(bytes, 4, c.text, c.stored_length);
        bytes[40] = 5;                            // the alias behind the name stays whole
        bytes.replace(41, 5, "Annie");
        const CallerInfo caller = decode(bytes);
        EXPECT_EQ(c.name, caller.name.data());
        EXPECT_STREQ("Annie", caller.alias.data());
    }
}

TEST(DecodeLastCaller, CutsCityAtItsOwnCapacityAndLeavesTheRateAlone)
{
    std::string bytes = make_record();
    put_text(bytes, 76, std::string(25, 'C'), 200);
    const CallerInfo caller = decode(bytes);
    EXPECT_EQ(std::string(25, 'C'), caller.city.data());
    EXPECT_EQ(28800u, caller.speed);
}

TEST(DecodeLastCaller, TakesNumbersAsStoredAndALogoffBeforeTheLogonAsNoTime)
{
    struct Case { std::uint32_t logon, logoff, online_seconds; };
    constexpr Case cases[] = {
        {881700000, 881700000, 0},
        {881700000, 881700754, 754},
        // A clock put back during the call: a wrapped-round duration would be negative to the mailer.
        {881700060, 881700000, 0},
        {881700001, 881700000, 0},
        // The longest call the mailer reads as one, and one second more.
        {86400, 86400 + 2147483647u, 2147483647u},
        {86400, 86400 + 2147483648u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.online_seconds);
        RecordFields fields;
        fields.rate = 65535;
        fields.age = 255;
        fields.node = 254;
        fields.flags = 0xA5;
        fields.logon = c.logon;
        fields.logoff = c.logoff;
        const CallerInfo caller = decode(make_record(fields));
        EXPECT_EQ(6553500u, caller.speed);
        EXPECT_EQ(255, caller.age);
        EXPECT_EQ(254, caller.node);
        EXPECT_EQ(0xA5, caller.flags);
        EXPECT_EQ(c.logon, caller.logon_time);
        EXPECT_EQ(c.logoff, caller.logoff_time);
        EXPECT_EQ(c.online_seconds, caller.online_seconds);
    }
}

TEST(MakeAttributes, SpellsEachFlagBitFromBitZeroUp)
{
    struct Case { std::uint8_t flags; const char* attributes; };
    constexpr Case cases[] = {
        {0x00, " --------"}, {0xFF, " DURWPNQC"}, {0x05, " D-R-----"},
        {0x80, " -------C"}, {0x12, " -U--P---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        EXPECT_STREQ(c.attributes, make_attributes(c.flags).data());
    }
}

TEST(BuildHistoryEntry, LaysOutEveryFieldAndZerosTheRest)
{
    struct Case { const char* what; std::string record; CallerInfo caller; std::string expected; };
    RecordFields extreme_fields = caller_fields("", 0xFF);
    extreme_fields.name = std::string(35, 'n');
    extreme_fields.node = 255;
    extreme_fields.age = 255;
    const std::string extreme_record = make_record(extreme_fields);
    // A record's times give no duration this long: the call's own fields are set as read.
    CallerInfo extreme = decode(extreme_record);
    extreme.logon_time = 4294967295u;
    extreme.logon_utc = 4294967295u;
    extreme.online_seconds = 4294967286u;
    const std::string usual_record = make_record(caller_fields());
    const Case cases[] = {
        {"a usual caller", usual_record, decode(usual_record),
         std::string("\x01\x00" "\x00\x01\x00" "\xA0\xAC\x8D\x34" "\xF2\x02\x00\x00" "\x01", 14) +
             padded("Ann Example", 36) + padded("Ann D-R-----", 36) + padded("Springfield", 26) +
             std::string("\x80\x70" "\x1B\x00\x00\x00", 6) + std::string(12, '\0') + "\x05" +
             std::string(182, '\0')},
        // Every number at its largest; the name fills its field up to the NUL.
        {"extreme values", extreme_record, extreme,
         std::string("\xFF\x00" "\x00\x01\x00" "\xFF\xFF\xFF\xFF" "\xF6\xFF\xFF\xFF" "\xFF", 14) +
             std::string(35, 'n') + '\0' + padded(" DURWPNQC", 36) + padded("Springfield", 26) +
             std::string("\x80\x70" "\xFF\x00\x00\x00", 6) + std::string(12, '\0') + "\xFF" +
             std::string(182, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(313u, c.expected.size());
        EXPECT_EQ(c.expected, field(build_history_entry(c.caller, record_bytes(c.record)), 0, 313));
    }
}

TEST(BuildHistoryEntry, AppendsAttributesOnlyToAliasesThatLeaveRoomForThem)
{
    struct Case { std::size_t alias_length; std::string alias_field; };
    const Case cases[] = {
        {0, padded(" D-R-----", 36)},
        {3, padded("aaa D-R-----", 36)},
        {26, std::string(26, 'a') + " D-R-----" + '\0'},   // fills the field to its last byte
        {27, padded(std::string(27, 'a'), 36)},             // stands alone
        {35, padded(std::string(35, 'a'), 36)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias_length);
        const CallHistoryEntry entry = build_history_entry(make_record(caller_fields(std::string(c.alias_length, 'a'))));
        EXPECT_EQ(c.alias_field, field(entry, 50, 36));
        EXPECT_EQ(padded("Springfield", 26), field(entry, 86, 26));
    }
}

TEST(BuildHistoryEntry, StoresRateTimesHundredInTwoBytes)
{
    struct Case { std::uint16_t stored_rate; std::uint8_t low, high; };
    constexpr Case cases[] = {
        {0, 0x00, 0x00},      {288, 0x80, 0x70},    {576, 0x00, 0xE1},
        {655, 0xDC, 0xFF},    // 65500, the last product that fits
        {656, 0x40, 0x00},    // 65600 keeps only its low 16 bits
        {1152, 0x00, 0xC2},   {65535, 0x9C, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored_rate);
        RecordFields fields = caller_fields();
        fields.rate = c.stored_rate;
        const CallHistoryEntry entry = build_history_entry(make_record(fields));
        EXPECT_EQ(c.low, entry.bytes[112]);
        EXPECT_EQ(c.high, entry.bytes[113]);
    }
}

TEST(BuildHistoryEntry, TakesNothingOfTheCallersTextsBehindTheirEnd)
{
    // A record's texts may have other bytes behind the letters their length byte counts; the
    // entry holds zeros there.
    std::string record = make_record(caller_fields());
    put_text(record, 4, "Ann Example" + std::string(24, 'x'), 11);
    put_text(record, 40, "Ann" + std::string(32, 'x'), 3);
    put_text(record, 76, "Springfield" + std::string(14, 'x'), 11);
    const CallHistoryEntry entry = build_history_entry(record);
    EXPECT_EQ(padded("Ann Example", 36), field(entry, 14, 36));
    EXPECT_EQ(padded("Ann D-R-----", 36), field(entry, 50, 36));
    EXPECT_EQ(padded("Springfield", 26), field(entry, 86, 26));
}
