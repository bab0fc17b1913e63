// Decoding a record: texts, numbers, attributes and the online time.
#include "lastcall/lastcall.h"

#include "support/caller_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

LastCallerRecord to_record(const std::string& bytes)
{
    LastCallerRecord record{};
    std::memcpy(record.bytes.data(), bytes.data(), record.bytes.size());
    return record;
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
        LastCallerRecord record = to_record(bytes);
        const CallerInfo caller = decode_last_caller(record);
        EXPECT_EQ(c.name, caller.name.data());
        EXPECT_STREQ("Annie", caller.alias.data());
    }
}

TEST(DecodeLastCaller, CutsCityAtItsOwnCapacityAndLeavesTheRateAlone)
{
    std::string bytes = make_record();
    put_text(bytes, 76, std::string(25, 'C'), 200);
    LastCallerRecord record = to_record(bytes);
    const CallerInfo caller = decode_last_caller(record);
    EXPECT_EQ(std::string(25, 'C'), caller.city.data());
    EXPECT_EQ(288, caller.rate);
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
        LastCallerRecord record = to_record(make_record(fields));
        const CallerInfo caller = decode_last_caller(record);
        EXPECT_EQ(65535, caller.rate);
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
