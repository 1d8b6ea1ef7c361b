// The field code of the station's binary records: each kind of field is
// written as the stored files have it (little-endian, texts after their
// length) and read back, and a record cut anywhere fails to read without a
// byte read past its end.
#include "platform/RecordCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

std::string bytesOf(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// The bytes, copied into memory of exactly their size: a read past their
// end reads outside the allocation (which the sanitizer build reports).
struct ExactBytes {
    explicit ExactBytes(std::string_view from) : size(from.size()), data(new char[from.size() ? from.size() : 1])
    {
        std::copy(from.begin(), from.end(), data.get());
    }
    std::string_view view() const { return {data.get(), size}; }
    size_t size;
    std::unique_ptr<char[]> data;
};

// One field kind: how it is written, the bytes it gives, and whether it
// reads back as written.
struct FieldCase {
    const char* name;
    std::function<void(RecordWriter&)> write;
    std::string bytes;
    std::function<bool(RecordReader&)> readsBack;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

std::string longText(size_t n)
{
    std::string t(n, 'x');
    t.front() = '\xE9';
    t.back() = '\0';
    return t;
}

std::vector<FieldCase> fieldCases()
{
    const std::string cp1252 = std::string("\xC5r\xE9") + '\0' + "s";
    const std::string text16 = longText(70000);
    return {
        {"Unsigned8", [](RecordWriter& w) { w.Put8(0xAB); }, bytesOf({0xAB}),
         [](RecordReader& r) { return r.U8() == 0xAB; }},
        {"Unsigned16", [](RecordWriter& w) { w.Put16(0xBEEF); }, bytesOf({0xEF, 0xBE}),
         [](RecordReader& r) { return r.U16() == 0xBEEF; }},
        {"Unsigned32", [](RecordWriter& w) { w.Put32(0x89ABCDEFu); }, bytesOf({0xEF, 0xCD, 0xAB, 0x89}),
         [](RecordReader& r) { return r.U32() == 0x89ABCDEFu; }},
        {"Unsigned64", [](RecordWriter& w) { w.Put64(0x0123456789ABCDEFull); },
         bytesOf({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}),
         [](RecordReader& r) { return r.U64() == 0x0123456789ABCDEFull; }},
        {"Signed16Negative", [](RecordWriter& w) { w.PutI16(-2); }, bytesOf({0xFE, 0xFF}),
         [](RecordReader& r) { return r.I16() == -2; }},
        {"Signed16Lowest", [](RecordWriter& w) { w.PutI16(-32768); }, bytesOf({0x00, 0x80}),
         [](RecordReader& r) { return r.I16() == -32768; }},
        {"Signed32Negative", [](RecordWriter& w) { w.PutI32(-91); }, bytesOf({0xA5, 0xFF, 0xFF, 0xFF}),
         [](RecordReader& r) { return r.I32() == -91; }},
        {"DoubleDate", [](RecordWriter& w) { w.PutDouble(45000.5); },
         bytesOf({0x00, 0x00, 0x00, 0x00, 0x10, 0xF9, 0xE5, 0x40}),
         [](RecordReader& r) { return r.Double() == 45000.5; }},
        {"DoubleNegativeZero", [](RecordWriter& w) { w.PutDouble(-0.0); },
         bytesOf({0, 0, 0, 0, 0, 0, 0, 0x80}),
         [](RecordReader& r) { return std::signbit(r.Double()); }},
        {"RawBytes", [](RecordWriter& w) { w.PutBytes("HREC"); }, "HREC",
         [](RecordReader& r) { return r.Bytes(4) == "HREC"; }},
        {"Text16", [cp1252](RecordWriter& w) { w.PutText16(cp1252); }, bytesOf({5, 0}) + cp1252,
         [cp1252](RecordReader& r) { return r.Text16() == cp1252; }},
        {"Text16Empty", [](RecordWriter& w) { w.PutText16(""); }, bytesOf({0, 0}),
         [](RecordReader& r) { return r.Text16().empty() && r.Ok(); }},
        // A longer text than 2 bytes can tell the length of is cut to what
        // they tell, so the next field is where the length says.
        {"Text16CutToItsLength", [text16](RecordWriter& w) { w.PutText16(text16); },
         bytesOf({0xFF, 0xFF}) + text16.substr(0, 0xFFFF),
         [text16](RecordReader& r) { return r.Text16() == std::string_view(text16).substr(0, 0xFFFF); }},
        {"Text32", [cp1252](RecordWriter& w) { w.PutText32(cp1252); }, bytesOf({5, 0, 0, 0}) + cp1252,
         [cp1252](RecordReader& r) { return r.Text32() == cp1252; }},
        {"Text32Long", [text16](RecordWriter& w) { w.PutText32(text16); },
         bytesOf({0x70, 0x11, 0x01, 0x00}) + text16, [text16](RecordReader& r) { return r.Text32() == text16; }},
    };
}

class RecordField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RecordField, IsWrittenAsStoredAndReadsBack)
{
    const FieldCase& c = GetParam();
    // Appended after what the string holds already.
    std::string out = "pre";
    RecordWriter w(out);
    c.write(w);
    ASSERT_EQ(out, "pre" + c.bytes);

    const ExactBytes exact(out);
    RecordReader r(exact.view(), 3);
    EXPECT_TRUE(c.readsBack(r));
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.At(), out.size());
    EXPECT_EQ(r.Left(), 0u);
}

TEST_P(RecordField, CutAnywhereFailsAndStaysFailed)
{
    const FieldCase& c = GetParam();
    // Every cut of a short field; of a long text, the cuts in and right
    // after its length and those near its end (a cut between reads alike).
    const size_t size = c.bytes.size();
    for (size_t cut = 0; cut < size; cut = (cut == 16 && size > 32) ? size - 16 : cut + 1) {
        const ExactBytes exact(std::string_view(c.bytes).substr(0, cut));
        RecordReader r(exact.view());
        c.readsBack(r);
        ASSERT_FALSE(r.Ok()) << "cut after " << cut << " bytes";
        ASSERT_EQ(r.Left(), 0u) << "cut after " << cut << " bytes";
        ASSERT_LE(r.At(), cut) << "cut after " << cut << " bytes";
        // Whatever is left, the reader reads nothing more.
        const size_t at = r.At();
        EXPECT_EQ(r.U8(), 0u);
        EXPECT_TRUE(r.Bytes(0).empty());
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.At(), at);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordField, ::testing::ValuesIn(fieldCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A record of every kind of field, cut after every byte: the fields before
// the cut read as written, the one it cuts and all after it read as 0 or
// empty, and the record is not taken.
TEST(RecordReader, ARecordCutAfterEveryByteReadsWhatIsWholeAndFails)
{
    std::string record;
    RecordWriter w(record);
    w.PutBytes("SIAW");
    w.PutText32("port");
    w.PutText16("code");
    w.Put8(7);
    w.PutI16(-3);
    w.Put16(0x1234);
    w.PutI32(-70000);
    w.Put32(0xDEADBEEF);
    w.PutDouble(2.25);
    w.Put64(1ull << 40);
    w.PutText32("");
    w.PutText16("end");

    struct Field {
        size_t end;  // where it ends in the record
        bool read;   // read as written
    };
    const auto readAll = [](RecordReader& r, std::vector<Field>& fields) {
        const auto note = [&](bool asWritten) { fields.push_back({r.At(), asWritten}); };
        note(r.Bytes(4) == "SIAW");
        note(r.Text32() == "port");
        note(r.Text16() == "code");
        note(r.U8() == 7);
        note(r.I16() == -3);
        note(r.U16() == 0x1234);
        note(r.I32() == -70000);
        note(r.U32() == 0xDEADBEEF);
        note(r.Double() == 2.25);
        note(r.U64() == (1ull << 40));
        const bool emptyText = r.Text32().empty() && r.Ok();
        note(emptyText);
        note(r.Text16() == "end");
    };
    std::vector<Field> whole;
    {
        RecordReader r(record);
        readAll(r, whole);
        ASSERT_TRUE(r.Ok());
        ASSERT_EQ(r.At(), record.size());
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_TRUE(whole[i].read) << "field " << i;
    }
    for (size_t cut = 0; cut < record.size(); ++cut) {
        const ExactBytes exact(std::string_view(record).substr(0, cut));
        RecordReader r(exact.view());
        std::vector<Field> fields;
        readAll(r, fields);
        EXPECT_FALSE(r.Ok()) << "cut after " << cut;
        EXPECT_LE(r.At(), cut) << "cut after " << cut;
        for (size_t i = 0; i < fields.size(); ++i) {
            const bool whole_ = whole[i].end <= cut;
            EXPECT_EQ(fields[i].read, whole_) << "field " << i << ", cut after " << cut;
        }
    }
}

TEST(RecordReader, ATextLongerThanWhatIsLeftFailsAndSoDoesAllThatFollows)
{
    // The length says 9, 3 bytes follow: the text fails and the byte after
    // it, though there, is not read.
    const ExactBytes exact(bytesOf({9, 0, 0, 0, 'a', 'b', 'c'}));
    RecordReader r(exact.view());
    EXPECT_TRUE(r.Text32().empty());
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0u);
    EXPECT_EQ(r.At(), 4u);
    // Lengths from the file that reach past any size fail as well.
    const ExactBytes huge(bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 'a'}));
    RecordReader h(huge.view());
    EXPECT_TRUE(h.Text32().empty());
    EXPECT_FALSE(h.Ok());
}

TEST(RecordReader, ABeginningPastTheEndHasFailedAlready)
{
    const std::string bytes = "abcd";
    EXPECT_TRUE(RecordReader(bytes, 4).Ok());
    RecordReader past(bytes, 5);
    EXPECT_FALSE(past.Ok());
    EXPECT_EQ(past.Left(), 0u);
    EXPECT_EQ(past.U8(), 0u);
    EXPECT_FALSE(RecordReader(bytes, size_t(-1)).Ok());
}

TEST(RecordChecksum, IsFnv1aAndGoesOnOverPieces)
{
    EXPECT_EQ(Fnv1a32(""), 0x811C9DC5u);
    EXPECT_EQ(Fnv1a32("a"), 0xE40C292Cu);
    EXPECT_EQ(Fnv1a32("foobar"), 0xBF9CF968u);
    EXPECT_EQ(Fnv1a32("bar", Fnv1a32("foo")), Fnv1a32("foobar"));
}

} // namespace
} // namespace orvane::test
