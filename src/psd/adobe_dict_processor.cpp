/*
 * Builds a DictValue tree from dictionary text in one forward pass. NextToken has ReadToken gather
 * the bytes, then ClassifyWord gives words and punctuation a type and a number. ParseTokens takes
 * one token at a time, keeping the open containers on m_stack and the key that waits for its value
 * in a local variable. The two Parse methods differ in where reading starts and in what a slash
 * introduces. For EngineData, SetInput has to come before Parse.
 */
#include "psd/adobe_dict_processor.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

struct Keyword {
    int32_t type;
    char text[20];
};

// Compared in this order; the end marker is not compared.
constexpr Keyword kKeywords[] = {
    {kTokenArrayOpen, "["}, {kTokenArrayClose, "]"}, {kTokenSlash, "/"},
    {kTokenDictOpen, "<<"}, {kTokenDictClose, ">>"}, {kTokenInvalid, "Invalid"},
};

constexpr size_t kInitialTokenCapacity = 2048;

// Zero is excluded first because strchr also finds the terminating zero of its list and would
// report it as a delimiter.
bool IsDelimiter(unsigned char c) {
    return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr;
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Sign and decimal digits from the start, saturated to 32 bits; 0 without digits.
double ReadInteger(std::string_view word) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    int64_t magnitude = 0;
    // The limit is 2^31, one more than the largest positive value, so that the negative end can be
    // reached: "-9999999999" gives -2147483648, while "9999999999" is cut to 2147483647 below.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < word.size() && IsDigit(static_cast<unsigned char>(word[i])); ++i) {
        magnitude = magnitude * 10 + (word[i] - '0');
        if (magnitude > kLimit) {
            magnitude = kLimit;  // stays bounded however many digits follow
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<double>(value);
}

// The longest leading decimal floating-point number, read in the C locale; 0 when none.
double ReadDouble(std::string_view word) {
    const char* first = word.data();
    const char* last = first + word.size();
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no plus. It does accept a
    // minus, so a second sign has to be refused here, or "+-1.5" would read as -1.5.
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
        if (first != last && (*first == '+' || *first == '-')) {
            return 0.0;
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: infinite unless the exponent is negative.
        const std::string_view matched(first, static_cast<size_t>(end - first));
        // The character after the e decides: "1.0e999" has a 9 there and becomes infinite,
        // "1.0e-999" has a minus and becomes 0.
        const size_t e = matched.find_first_of("eE");
        const bool tiny =
            e != std::string_view::npos && e + 1 < matched.size() && matched[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return 0.0;  // no number at all: a sign alone does not make it -0
    }
    return negative ? -value : value;
}

}  // namespace

AdobeDictProcessor::AdobeDictProcessor() {
    m_root.CreateNode(DictValue::kDict);
    m_token.reserve(kInitialTokenCapacity);
}

AdobeDictProcessor::~AdobeDictProcessor() {
    Reset();
}

void AdobeDictProcessor::Reset() {
    m_stack.clear();
    m_root.Release();
    m_input = nullptr;
    m_count = 0;
}

bool AdobeDictProcessor::SetInput(const uint8_t* bytes, size_t count) {
    m_input = bytes;
    m_count = count;
    return HasInput();
}

void AdobeDictProcessor::Advance() {
    if (!ByteFollows()) {
        m_hand = 0;
        return;
    }
    m_hand = m_input[m_next++];
}

// Starts at the byte in hand and leaves the first byte after the token there. m_hand begins as 0,
// so the first call yields a line end and thereby loads the first input byte. Strings, comments
// and line ends get their type here; words and punctuation set m_rawWord instead, which makes
// NextToken classify them.
void AdobeDictProcessor::ReadToken() {
    m_token.clear();
    m_rawWord = false;
    if (!ByteFollows()) {
        m_tokenType = kTokenEnd;
        return;
    }
    while (ByteFollows() && (m_hand == ' ' || m_hand == '\t')) {
        Advance();
    }
    if (!ByteFollows()) {
        m_tokenType = kTokenEnd;
        return;
    }
    // A byte is known to follow this one, so the test for "<<" and ">>" below can read
    // m_input[m_next] within bounds.
    const unsigned char c = m_hand;
    if (c == 0 || c == '\r' || c == '\n') {
        Advance();
        m_tokenType = kTokenEOL;
    } else if (c == '(') {
        ReadString();
        m_tokenType = kTokenString;
    } else if (c == '%') {
        while (m_hand != '\r' && m_hand != '\n' && ByteFollows()) {
            Advance();
        }
        Advance();
        m_tokenType = kTokenComment;
    } else if ((c == '<' || c == '>') && m_input[m_next] == c) {
        m_token.assign(2, static_cast<char>(c));
        Advance();
        Advance();
        m_rawWord = true;
    } else if (IsDelimiter(c)) {
        m_token.assign(1, static_cast<char>(c));
        Advance();
        m_rawWord = true;
    } else {
        for (;;) {
            m_token.push_back(static_cast<char>(m_hand));
            Advance();
            const unsigned char h = m_hand;
            if (!ByteFollows() || h == ' ' || h == '\t' || IsDelimiter(h) || h == 0 || h == '\r' ||
                h == '\n') {
                break;
            }
        }
        m_rawWord = true;
    }
}

// Starts with the opening '(' in hand and ends at the first ')' that has no backslash; inner
// opening parentheses are not counted. A backslash is replaced by the byte after it, with r turned
// into a carriage return: (a\)b) pushes a, ), b and the closing ), which is popped, leaving a)b.
void AdobeDictProcessor::ReadString() {
    for (;;) {
        Advance();
        m_token.push_back(static_cast<char>(m_hand));
        bool escaped = false;
        if (m_hand == '\\') {
            Advance();
            m_token.back() = m_hand == 'r' ? '\r' : static_cast<char>(m_hand);
            escaped = true;
        }
        if (!ByteFollows() || (!escaped && m_hand == ')')) {
            break;
        }
    }
    m_token.pop_back();  // the closing ')', or the input's last byte
    Advance();
}

// A number holds only digits and signs, at most one dot, and e or E only after that dot: "12" is
// an integer, "1.5e3" a double and "1e5" a name. Where the signs stand is not checked, so "1-2"
// passes as an integer and ReadInteger stops at 1.
void AdobeDictProcessor::ClassifyWord() {
    bool dot = false;
    bool number = !m_token.empty();
    for (const char ch : m_token) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsDigit(c) || c == '+' || c == '-') {
            continue;
        }
        if (c == '.' && !dot) {
            dot = true;
        } else if (!(dot && (c == 'e' || c == 'E'))) {
            number = false;
            break;
        }
    }
    if (number) {
        m_tokenType = dot ? kTokenDouble : kTokenInteger;
        m_tokenNumber = dot ? ReadDouble(m_token) : ReadInteger(m_token);
        return;
    }
    LookupKeyword();
}

void AdobeDictProcessor::LookupKeyword() {
    for (const Keyword& keyword : kKeywords) {
        if (keyword.type == kTokenInvalid) {
            break;
        }
        if (m_token == keyword.text) {
            m_tokenType = keyword.type;
            return;
        }
    }
    m_tokenType = kTokenName;
}

void AdobeDictProcessor::NextToken() {
    m_tokenType = kTokenInvalid;
    m_tokenNumber = 0.0;
    ReadToken();
    if (m_rawWord) {
        ClassifyWord();
    }
}

// The pointer leads into m_stack, so it must not be kept across a push or a pop.
DictValue* AdobeDictProcessor::Innermost() {
    return m_stack.empty() ? nullptr : &m_stack.back();
}

void AdobeDictProcessor::Pop() {
    if (!m_stack.empty()) {
        m_stack.pop_back();
    }
}

bool AdobeDictProcessor::Parse() {
    if (!HasInput() || m_count < 2) {
        return false;
    }
    const void* found = nullptr;
    for (size_t i = 0; i + 1 < m_count; ++i) {
        if (m_input[i] == '<' && m_input[i + 1] == '<') {
            found = m_input + i;
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    // Skipping the opening "<<" lets the root stand for that dictionary, which matches the depth
    // of 1 that ParseTokens starts with.
    const size_t skip = static_cast<size_t>(static_cast<const uint8_t*>(found) - m_input) + 2;
    m_input += skip;
    m_count -= skip;
    ParseTokens(false);
    return true;
}

// Values are stored through the stack's entries but read back through m_root, so this depends on a
// copied DictValue naming the same node. depth counts opening and closing tokens, even those that
// push nothing, and reading ends when it falls below 1: in the EngineData "<< /a 1 >> x" the ">>"
// brings it to 0 and x is not read.
void AdobeDictProcessor::ParseTokens(bool txt2) {
    m_stack.push_back(m_root);
    int64_t depth = 1;
    std::string key;
    bool slash = false;

    // Stores under the pending key in the innermost container when it is a dictionary.
    auto store = [&](auto&& make) -> DictValue {
        DictValue* inner = Innermost();
        return (inner != nullptr && inner->IsDict()) ? make(*inner) : DictValue();
    };
    auto innermostIsArray = [&] {
        const DictValue* inner = Innermost();
        return inner != nullptr && inner->IsArray();
    };

    for (;;) {
        NextToken();
        const int32_t type = m_tokenType;
        if (type == kTokenEnd) {
            return;
        }
        switch (type) {
            case kTokenSlash:
                slash = true;
                break;
            case kTokenName:
            case kTokenInteger:
                // In Txt2 the token after a slash is a key when none is pending, and otherwise the
                // value of the pending key: "/1 /2" stores the text 2 under the key 1.
                if (txt2 && slash) {
                    slash = false;
                    if (key.empty()) {
                        key = m_token;
                    } else {
                        store([&](DictValue& d) {
                            return d.SetText(key, m_token.data(), m_token.size(), true);
                        });
                        key.clear();
                    }
                    break;
                }
                // In EngineData a second slashed name replaces the pending key. A bare word counts
                // as a value only when it is true or false; another word uses up the key and
                // stores nothing.
                if (type == kTokenName) {
                    if (slash) {
                        slash = false;
                        key = m_token;
                    } else if (!key.empty()) {
                        if (m_token == "true" || m_token == "false") {
                            const bool value = m_token == "true";
                            store([&](DictValue& d) { return d.SetBool(key, value); });
                        }
                        key.clear();
                    }
                    break;
                }
                [[fallthrough]];
            case kTokenDouble:
                if (innermostIsArray()) {
                    Innermost()->AppendNumber(m_tokenNumber);
                } else if (!key.empty()) {
                    store([&](DictValue& d) { return d.SetNumber(key, m_tokenNumber); });
                    key.clear();
                }
                break;
            case kTokenString:
                if (innermostIsArray()) {
                    Innermost()->AppendText(m_token.data(), m_token.size());
                } else if (!key.empty()) {
                    store([&](DictValue& d) {
                        return d.SetText(key, m_token.data(), m_token.size(), false);
                    });
                    key.clear();
                }
                break;
            case kTokenArrayOpen:
                ++depth;
                if (!key.empty()) {
                    DictValue opened = store([&](DictValue& d) { return d.SetNewArray(key); });
                    m_stack.push_back(std::move(opened));
                    key.clear();
                }
                break;
            case kTokenArrayClose:
                --depth;
                if (innermostIsArray()) {
                    Pop();
                }
                break;
            case kTokenDictOpen:
                ++depth;
                // Inside an array the dictionary becomes an element. With neither an array nor a
                // key nothing is pushed, which is how the outermost "<<" of Txt2 leaves its
                // entries to the root.
                if (innermostIsArray()) {
                    DictValue opened = Innermost()->AppendNewDict();
                    m_stack.push_back(std::move(opened));
                } else if (!key.empty()) {
                    DictValue opened = store([&](DictValue& d) { return d.SetNewDict(key); });
                    m_stack.push_back(std::move(opened));
                    key.clear();
                }
                break;
            case kTokenDictClose:
                --depth;
                Pop();
                break;
            // The pending key and slash survive these tokens, so a value may stand on a later line
            // than its key.
            default:  // comments and line ends
                break;
        }
        if (depth < 1) {
            return;
        }
    }
}

AdobeEPSDictProcessor::AdobeEPSDictProcessor(const uint8_t* bytes, size_t count) {
    if (bytes != nullptr && count != 0) {
        m_copy.assign(bytes, bytes + count);
    }
}

AdobeEPSDictProcessor::~AdobeEPSDictProcessor() = default;

// Parse is not virtual, so a call through an AdobeDictProcessor reference runs the EngineData
// version instead.
bool AdobeEPSDictProcessor::Parse() {
    if (!HasInput() && !SetInput(m_copy.data(), m_copy.size())) {
        return false;
    }
    ParseTokens(true);
    m_parsed = true;
    return true;
}
