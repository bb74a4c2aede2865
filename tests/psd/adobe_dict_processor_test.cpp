/*
 * Checks the dictionary parser at three levels: single tokens, the tree that parsing builds, and
 * the DictValue handles that read and change it. AdobeDictProcessor needs SetInput before Parse or
 * NextToken, while AdobeEPSDictProcessor takes its bytes in the constructor; both give the result
 * through Root. Tests that step through tokens by hand first receive a line end, then the real
 * tokens. The byte order flag g_DataLittleEndian is global, so the tests that set it restore it
 * afterwards.
 */
#include "psd/adobe_dict_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/byte_order.h"

using namespace std::string_literals;

namespace {

// Gives a view, not a copy: the string must outlive every read through the pointer.
const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// "(" FE FF, the characters as UTF-16 big-endian, ")" — ASCII characters only.
std::string Utf16BeString(const std::string& ascii) {
    // "Hi" becomes 00 48 00 69 after the mark. Nothing is escaped, so a ")" in the text would end
    // the string early.
    std::string out = "(\xFE\xFF";
    for (const char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    out.push_back(')');
    return out;
}

// Parses EngineData; the input string stays alive with the processor.
struct Engine {
    explicit Engine(std::string text) : input(std::move(text)) {
        // Reads the member, not the constructor's parameter, which has been moved from by now.
        processor.SetInput(Bytes(input), input.size());
        ok = processor.Parse();
    }
    const DictValue& Root() const { return processor.Root(); }
    // Declared before the processor, so it is built first and destroyed last.
    std::string input;
    AdobeDictProcessor processor;
    bool ok = false;
};

// Sets the global flag for one scope. The destructor puts the old value back even when an ASSERT
// leaves the test early.
class ByteOrderFlag {
public:
    explicit ByteOrderFlag(BYTE value) : m_saved(g_DataLittleEndian) { g_DataLittleEndian = value; }
    ~ByteOrderFlag() { g_DataLittleEndian = m_saved; }

private:
    BYTE m_saved;
};

TEST(AdobeDictProcessor, ReadsNestedDictionariesAndUtf16Text) {
    // Whatever stands before the first "<<" is skipped, and the CR inside the text is kept as a
    // character.
    Engine e("junk <<\n/EngineDict <<\n\t/Editor << /Text " + Utf16BeString("Hi\r") +
             " >>\n>>\n>> ");
    ASSERT_TRUE(e.ok);
    const DictValue text = e.Root().Get("EngineDict").Get("Editor").Get("Text");
    EXPECT_EQ(text.Kind(), DictValue::kText);
    EXPECT_EQ(text.GetText(), u"Hi\r");
}

TEST(AdobeDictProcessor, FailsWithoutDoubleAngleBracket) {
    AdobeDictProcessor none;
    EXPECT_FALSE(none.Parse());

    const std::string text = "/A 1 <";
    AdobeDictProcessor single;
    single.SetInput(Bytes(text), text.size());
    EXPECT_FALSE(single.Parse());

    // A '<' beyond the input's count does not complete the pair.
    const std::string beyond = "/A 1 <<";
    AdobeDictProcessor cut;
    cut.SetInput(Bytes(beyond), beyond.size() - 1);
    EXPECT_FALSE(cut.Parse());
    // The pair before the missing "<<" does not reach the tree either.
    EXPECT_TRUE(cut.Root().Get("A").IsPresent() == false);

    EXPECT_FALSE(AdobeDictProcessor().SetInput(Bytes(text), 0));
}

TEST(AdobeDictProcessor, StringEscapes) {
    struct Case {
        std::string source;  // between the parentheses
        std::string bytes;
    };
    const Case cases[] = {
        {"a\\)b", "a)b"},
        {"a\\\\b", "a\\b"},
        {"a\\rb", "a\rb"},
        {"a\\nb", "anb"},
        {"a\\tb\\1", "atb1"},
        {std::string("a\0b\r\n(", 6), std::string("a\0b\r\n(", 6)},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Each byte is widened to a unit pair (low byte first) so GetText shows the bytes.
        Engine e("<< /S (" + c.source + ") /T 1 >> ");
        ASSERT_TRUE(e.ok);
        AdobeDictProcessor tokens;
        const std::string input = " (" + c.source + ") ";
        tokens.SetInput(Bytes(input), input.size());
        tokens.NextToken();  // the line end of the empty hand
        tokens.NextToken();
        EXPECT_EQ(tokens.TokenType(), kTokenString);
        EXPECT_EQ(tokens.TokenText(), c.bytes) << c.source;
        // The string ends where it should: the next key still parses.
        EXPECT_EQ(e.Root().Get("T").GetNumber(), 1.0) << c.source;
    }
}

TEST(AdobeDictProcessor, StringAtTheInputsEndLosesItsLastByte) {
    Engine e("<< /S " + std::string("(\xFE\xFF\x00\x41\x00\x42", 7));
    ASSERT_TRUE(e.ok);
    // FE FF 00 41 00 (the 42 is dropped, the odd 00 too): one character.
    EXPECT_EQ(e.Root().Get("S").GetText(), u"A");
}

TEST(AdobeDictProcessor, LongStringsAroundTheInitialBufferSize) {
    // The lengths step across 2048 one by one, where an error of one at the buffer's end would
    // show, and 5000 needs far more room.
    for (const size_t length : {2045u, 2046u, 2047u, 2048u, 2049u, 5000u}) {
        std::string body(length, 'x');
        AdobeDictProcessor tokens;
        const std::string input = " (" + body + ") ";
        tokens.SetInput(Bytes(input), input.size());
        tokens.NextToken();
        tokens.NextToken();
        EXPECT_EQ(tokens.TokenText(), body) << length;

        Engine e("<< /S (\xFE\xFF" + std::string(length, 'y') + ") >> ");
        // Two bytes make one character and an odd last byte is dropped, so 2045 bytes give 1022
        // characters.
        EXPECT_EQ(e.Root().Get("S").GetText().size(), length / 2) << length;
    }
}

TEST(AdobeDictProcessor, ClassifiesWords) {
    // Marks rows whose number is not checked; no row may use it as a real value.
    constexpr double kAny = -12345.0;
    struct Case {
        const char* word;
        int32_t type;
        double value;
    };
    // A decimal point makes a word a double, and only then is an exponent read: 1.5e3 is 1500, but
    // 1e5 is a name. Integers stop at the first character that does not fit, so 5-3 gives 5 and
    // +-4 gives 0. Values beyond 32 bits are held at the nearest limit, while doubles run to
    // infinity or zero.
    const Case cases[] = {
        {"1.5", kTokenDouble, 1.5},
        {"-7", kTokenInteger, -7},
        {"+", kTokenInteger, 0},
        {"1.2.3", kTokenName, kAny},
        {"1e5", kTokenName, kAny},
        {"1.5e3", kTokenDouble, 1500},
        {"1.5E-1", kTokenDouble, 0.15},
        {"+2.5", kTokenDouble, 2.5},
        {".5", kTokenDouble, 0.5},
        {"-.", kTokenDouble, 0},
        {"1.5e", kTokenDouble, 1.5},
        {"5-3", kTokenInteger, 5},
        {"+-4", kTokenInteger, 0},
        {"99999999999", kTokenInteger, 2147483647},
        {"-99999999999", kTokenInteger, -2147483648.0},
        {"2147483648", kTokenInteger, 2147483647},
        {"-2147483648", kTokenInteger, -2147483648.0},
        {"1.0e999", kTokenDouble, std::numeric_limits<double>::infinity()},
        {"1.0e-999", kTokenDouble, 0},
        {"true", kTokenName, kAny},
        {"1\xB2", kTokenName, kAny},
        {"[", kTokenArrayOpen, kAny},
        {"]", kTokenArrayClose, kAny},
        {"<<", kTokenDictOpen, kAny},
        {">>", kTokenDictClose, kAny},
        {"/", kTokenSlash, kAny},
        {"<", kTokenName, kAny},
        {"{", kTokenName, kAny},
        {")", kTokenName, kAny},
        {"Invalid", kTokenName, kAny},
    };
    for (const Case& c : cases) {
        AdobeDictProcessor tokens;
        const std::string input = std::string(" ") + c.word + " ";
        tokens.SetInput(Bytes(input), input.size());
        tokens.NextToken();
        ASSERT_EQ(tokens.TokenType(), kTokenEOL);
        tokens.NextToken();
        EXPECT_EQ(tokens.TokenType(), c.type) << c.word;
        if (c.value != kAny) {
            // Compared exactly, without a tolerance, so the conversion must give the same double
            // as the literal.
            EXPECT_EQ(tokens.TokenNumber(), c.value) << c.word;
            // -0 would turn a later division's infinity around.
            EXPECT_EQ(std::signbit(tokens.TokenNumber()), std::signbit(c.value)) << c.word;
        }
        tokens.NextToken();
        EXPECT_EQ(tokens.TokenType(), kTokenEnd) << c.word;  // the last byte is never a token
    }
}

TEST(AdobeDictProcessor, CommentsAndLineEndsAreSkipped) {
    // A comment ends at CR as well as LF. The first one swallows /A 1, and the CR lets /B be read.
    Engine e("<< % /A 1\r/B 2 %x\n/C 3 >> ");
    EXPECT_FALSE(e.Root().Get("A").IsPresent());
    EXPECT_EQ(e.Root().Get("B").GetNumber(), 2);
    EXPECT_EQ(e.Root().Get("C").GetNumber(), 3);
}

TEST(AdobeDictProcessor, ArraysHoldNumbersTextsAndDictionaries) {
    // The s suffix keeps the text whole; as a plain C string it would end at the zero byte before
    // Z.
    Engine e("<< /L [ 1 2.5 (\xFE\xFF\x00Z) << /A 1 >> ] >> "s);
    const std::vector<DictValue>& items = e.Root().Get("L").Items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].NumberOr(-1), 1);
    EXPECT_EQ(items[1].NumberOr(-1), 2.5);
    EXPECT_EQ(items[2].GetText(), u"Z");
    EXPECT_EQ(items[3].Get("A").NumberOr(-1), 1);
}

// The quirks that readers of the tree meet, kept as they are.
TEST(AdobeDictProcessor, DocumentedQuirks) {
    // An inner "[" starts no array of its own: 1 and 2 land directly in K, and 3 and 4, after the
    // first "]", are not added.
    Engine nested("<< /K [ [ 1 2 ] [ 3 4 ] ] /After 7 >> ");
    const std::vector<DictValue>& k = nested.Root().Get("K").Items();
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].GetNumber(), 1);
    EXPECT_EQ(k[1].GetNumber(), 2);
    EXPECT_EQ(nested.Root().Get("After").GetNumber(), 7);

    // A word other than true or false gives its key no value, and a flag inside an array is
    // dropped. A key followed at once by another key stays absent. When a key repeats, the last
    // value wins.
    Engine flags("<< /B true /F false /N maybe /L [ true 1 ] /K /V 5 /R 1 /R 2 >> ");
    EXPECT_EQ(flags.Root().Get("B").Kind(), DictValue::kBool);
    EXPECT_TRUE(flags.Root().Get("B").BoolOr(false));
    EXPECT_FALSE(flags.Root().Get("F").BoolOr(true));
    EXPECT_FALSE(flags.Root().Get("N").IsPresent());
    ASSERT_EQ(flags.Root().Get("L").Items().size(), 1u);
    EXPECT_EQ(flags.Root().Get("L").Items()[0].GetNumber(), 1);
    EXPECT_FALSE(flags.Root().Get("K").IsPresent());
    EXPECT_EQ(flags.Root().Get("V").GetNumber(), 5);
    EXPECT_EQ(flags.Root().Get("R").GetNumber(), 2);

    // A "<<" without a key opens nothing; its ">>" closes the enclosing dictionary.
    Engine keyless("<< /D << << /X 1 >> /Y 2 >> /Z 3 >> ");
    EXPECT_EQ(keyless.Root().Get("D").Get("X").GetNumber(), 1);
    EXPECT_FALSE(keyless.Root().Get("D").Get("Y").IsPresent());
    // The first ">>" has closed D, so /Y goes to the root.
    EXPECT_EQ(keyless.Root().Get("Y").GetNumber(), 2);

    // An integer after "/" is a value and leaves the flag set for the next name.
    Engine slash("<< /A / 4 B 6 >> ");
    EXPECT_EQ(slash.Root().Get("A").GetNumber(), 4);
    EXPECT_EQ(slash.Root().Get("B").GetNumber(), 6);
}

TEST(AdobeDictProcessor, UnbalancedInputStillParses) {
    // Once a "<<" has been found, missing or surplus closing marks do not make the parse fail.
    for (const char* text : {"<< /A [ 1 2", "<< >> >> >> /A 1 ", "<< ] ] ] /A 1 >> ",
                             "<< /A << /B << /C (\xFE\xFF", "<<<<<<>>>>>>>>>>"}) {
        Engine e(text);
        EXPECT_TRUE(e.ok) << text;
    }
    // An array still open at the end of the input keeps the elements read so far.
    Engine open("<< /A [ 1 2 ");
    EXPECT_EQ(open.Root().Get("A").Items().size(), 2u);
}

TEST(AdobeEPSDictProcessor, Txt2NumericKeysAndWidenedValues) {
    const std::string txt2 =
        "\n<<\n\t/0 <<\n\t\t/0 (\xFE\xFF\x00T)\n\t\t/1 12\n\t>>\n\t/99 /Font\n>>\n"s;
    // Both byte orders must give the same texts, so the result may not depend on the flag the
    // caller left set.
    for (const BYTE little : {BYTE{0}, BYTE{1}}) {
        ByteOrderFlag flag(little);
        AdobeEPSDictProcessor p(Bytes(txt2), txt2.size());
        ASSERT_TRUE(p.Parse());
        EXPECT_TRUE(p.Parsed());
        const DictValue& root = p.Root();
        EXPECT_EQ(root.Get("0").Get("0").GetText(), u"T");
        EXPECT_EQ(root.Get("0").Get("1").NumberOr(-1), 12);
        const DictValue font = root.Get("99");
        EXPECT_EQ(font.Kind(), DictValue::kText);
        // Read back with every unit byte-swapped, in either byte order.
        EXPECT_EQ(font.GetText(), std::u16string({0x4600, 0x6F00, 0x6E00, 0x7400}));
        // Parsing and reading must leave the global flag as they found it.
        EXPECT_EQ(g_DataLittleEndian, little);
    }
}

TEST(AdobeEPSDictProcessor, WidenedBytesAreSignExtended) {
    ByteOrderFlag flag(1);
    const std::string txt2 = "<< /1 /\xE9x >> ";
    AdobeEPSDictProcessor p(Bytes(txt2), txt2.size());
    ASSERT_TRUE(p.Parse());
    // As a signed char, E9 widens to FFE9 and reads back swapped as E9FF; the x widens to 0078 and
    // gives 7800.
    EXPECT_EQ(p.Root().Get("1").GetText(), std::u16string({0xE9FF, 0x7800}));
}

TEST(AdobeEPSDictProcessor, ValuesAfterTheOutermostCloseChangeNothing) {
    // The first ">>" ends the outermost dictionary. The second /0 therefore does not replace the
    // 1, although a repeated key inside a dictionary would.
    const std::string txt2 = "<< /0 1 >> /0 2 /5 3 << /6 4 >> ";
    AdobeEPSDictProcessor p(Bytes(txt2), txt2.size());
    ASSERT_TRUE(p.Parse());
    EXPECT_EQ(p.Root().Get("0").GetNumber(), 1);
    EXPECT_FALSE(p.Root().Get("5").IsPresent());
    EXPECT_FALSE(p.Root().Get("6").IsPresent());
}

TEST(AdobeEPSDictProcessor, EmptyCopyFails) {
    // The constructor has no result to return, so a null pointer or a zero count shows up only
    // when Parse is called.
    AdobeEPSDictProcessor none(nullptr, 10);
    EXPECT_FALSE(none.Parse());
    EXPECT_FALSE(none.Parsed());
    const std::string text = "<< /0 1 >> ";
    AdobeEPSDictProcessor zero(Bytes(text), 0);
    EXPECT_FALSE(zero.Parse());
}

TEST(DictValue, AccessorsOnEmptyAndWrongKinds) {
    // A handle without a node may be read: it gives an empty text, no items, zero, or the fallback
    // passed in.
    const DictValue empty;
    EXPECT_EQ(empty.GetText(), u"");
    EXPECT_TRUE(empty.Items().empty());
    EXPECT_FALSE(empty.Get("x").IsPresent());
    EXPECT_EQ(empty.GetNumber(), 0);
    EXPECT_EQ(empty.NumberOr(3), 3);
    EXPECT_TRUE(empty.BoolOr(true));

    DictValue dict;
    dict.CreateNode(DictValue::kDict);
    DictValue number = dict.SetNumber("n", 4);
    // Set calls return a handle to the new value, so an empty text is a present node and not a
    // missing one.
    const DictValue emptyText = dict.SetText("t", "", 0, false);
    EXPECT_EQ(number.GetText(), u"");
    EXPECT_EQ(emptyText.GetText(), u"");
    EXPECT_TRUE(dict.Items().empty());
    EXPECT_EQ(number.BoolOr(true), true);
    EXPECT_EQ(emptyText.NumberOr(8), 8);
    // Appending needs an array and setting needs a dictionary. On any other kind the call returns
    // an absent handle.
    EXPECT_FALSE(number.AppendNumber(1).IsPresent());
    EXPECT_FALSE(dict.AppendNewDict().IsPresent());
    EXPECT_FALSE(number.SetNumber("x", 1).IsPresent());
}

TEST(DictValue, HandlesShareNodesAndOutliveTheProcessor) {
    DictValue copied;
    {
        // The engine, with its input and processor, is gone at the closing brace; the copied
        // handle alone keeps the node alive.
        Engine e("<< /A << /B 5 >> >> ");
        copied = e.Root().Get("A");
    }
    EXPECT_EQ(copied.Get("B").GetNumber(), 5);

    DictValue same = copied;
    // Both sides refer to the same node already, so neither this nor the self-assignment may free
    // it.
    same = copied;
    DictValue& self = same;  // through a reference, so compilers allow the self-assignment
    same = self;
    copied.SetNumber("B", 6);  // a change through one handle shows through the other
    EXPECT_EQ(same.Get("B").GetNumber(), 6);
    // Release gives up this one handle and leaves the node to the other.
    same.Release();
    EXPECT_FALSE(same.IsPresent());
    EXPECT_EQ(copied.Get("B").GetNumber(), 6);
}

// Releasing is iterative: no nesting exhausts the stack.
TEST(DictValue, ReleasesDeeplyNestedTrees) {
    constexpr int kDepth = 100000;
    std::string dicts = "<< ";
    std::string arrays = "<< /a [ ";
    for (int i = 0; i < kDepth; ++i) {
        dicts += "/a << ";
        // Arrays and dictionaries alternate here, so the release has to pass through both kinds.
        // Nothing is closed in either text, which leaves every level open when the input ends.
        arrays += "<< /a [ ";
    }
    {
        Engine e(dicts);
        ASSERT_TRUE(e.ok);
        DictValue deepest = e.Root();
        for (int i = 0; i < 10; ++i) {
            deepest = deepest.Get("a");
        }
        EXPECT_TRUE(deepest.IsDict());
    }
    {
        AdobeEPSDictProcessor p(Bytes(arrays), arrays.size());
        ASSERT_TRUE(p.Parse());
        EXPECT_EQ(p.Root().Get("a").Items().size(), 1u);
    }
    DictValue chain;
    chain.CreateNode(DictValue::kDict);
    // A second handle walks down while chain keeps hold of the top.
    DictValue tip = chain;
    for (int i = 0; i < kDepth; ++i) {
        tip = tip.SetNewDict("k");
    }
    // The tip goes first, so that clearing chain drops the last outside handle and the whole chain
    // is freed at once.
    tip.Release();
    chain = DictValue();
    EXPECT_FALSE(chain.IsPresent());
}

// Every prefix of a small Txt2 block parses to some tree without a fault.
TEST(AdobeEPSDictProcessor, EveryPrefixParses) {
    const std::string txt2 =
        "\n\n<<\n\t/0 <<\n\t\t/1 << /0 [ << /0 << /0 (\xFE\xFF\x00M\x00y) >> >> ] >>\n"
        "\t>>\n\t/1 <<\n\t\t/1 [ << /0 << /0 (\xFE\xFF\x00h\x00i\x00\r) /5 << /0 [ << /0 << /0 "
        "<< /5 << /0 1 /33 1.0 >> >> >> /1 3 >> ] >> >> >> ] /2 << /0 0 /1 12.5 >>\n\t>>\n>>\n"s;
    // The cut falls inside strings, numbers, keys and brackets in turn, and the last round takes
    // the whole text.
    for (size_t n = 0; n <= txt2.size(); ++n) {
        AdobeEPSDictProcessor p(Bytes(txt2), n);
        // Here any input that is not empty parses, even the leading line ends alone;
        // AdobeDictProcessor fails when it finds no "<<".
        EXPECT_EQ(p.Parse(), n != 0);
    }
    AdobeEPSDictProcessor whole(Bytes(txt2), txt2.size());
    ASSERT_TRUE(whole.Parse());
    // The uncut text must still give the right values deep in the tree, so that the loop is not
    // passing on a parser that reads nothing.
    EXPECT_EQ(whole.Root().Get("1").Get("2").Get("1").GetNumber(), 12.5);
    EXPECT_EQ(whole.Root().Get("1").Get("1").Items()[0].Get("0").Get("0").GetText(), u"hi\r");
}

}  // namespace
