/*
 * Turns resource script text into a DialogTemplate in two passes. Tokenize first splits the whole
 * text into tokens; Parser::Find then looks for the wanted id followed by DIALOG or DIALOGEX and
 * reads that one dialog by recursive descent, looking one token ahead. Because all the text is
 * tokenized first, a bad character in another dialog makes the lookup fail too. Failures travel up
 * as false with a message in a shared string, which ParseDialogTemplate hands out only when no
 * template results.
 */
#include "platform/dialog/dialog_template.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/dialog/dialog_types.h"

namespace {

// Bar is the '|' between style terms; Open and Close are the braces accepted in place of BEGIN and
// END. Keywords such as CONTROL and NOT have no kind of their own and arrive as Name.
enum class TokenKind { Number, Name, Text, Comma, Bar, Open, Close, End };

// The number has meaning only for Number, the text only for Name and Text. A default-constructed
// token is the End marker.
struct Token {
    TokenKind kind = TokenKind::End;
    int64_t number = 0;
    std::string text;
};

// Digits are included, so Tokenize has to test for a number before it tests for a name.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Resource script tokens; preprocessor lines and comments are skipped, since the Linux build
// resolves every symbol from the table below.
bool Tokenize(std::string_view s, std::vector<Token>& out, std::string& error) {
    size_t i = 0;
    // Outside strings and comments, a '#' is accepted only as the first non-blank character of a
    // line; anywhere else it is an unexpected character.
    bool lineStart = true;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            // Stops on the newline without consuming it, so the next round sets lineStart again.
            while (i < s.size() && s[i] != '\n') {
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (s.substr(i, 2) == "//") {
            while (i < s.size() && s[i] != '\n') {
                ++i;
            }
            continue;
        }
        if (s.substr(i, 2) == "/*") {
            // The search starts past the opening mark, so that its own star cannot also serve as
            // the start of the closing mark.
            const size_t close = s.find("*/", i + 2);
            if (close == std::string_view::npos) {
                error = "unterminated comment";
                return false;
            }
            i = close + 2;
            continue;
        }
        Token t;
        if (c == '"') {
            t.kind = TokenKind::Text;
            ++i;
            for (;;) {
                if (i >= s.size()) {
                    error = "unterminated string";
                    return false;
                }
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {  // "" stands for one quote
                        t.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Only the escapes for newline and tab are translated. Any other escaped character
                // stands for itself, so a backslash before a quote puts the quote into the text
                // without ending the string.
                if (s[i] == '\\' && i + 1 < s.size()) {
                    const char e = s[i + 1];
                    t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    i += 2;
                    continue;
                }
                t.text += s[i++];
            }
        } else if (IsDigit(c) || (c == '-' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            const bool negative = c == '-';
            if (negative) {
                ++i;
            }
            // Takes the whole run of name characters, so that hex digits and an L suffix come
            // along and 12ab is refused as one bad number instead of being split in two.
            size_t j = i;
            while (j < s.size() && IsNameChar(s[j])) {
                ++j;
            }
            std::string digits(s.substr(i, j - i));
            if (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l')) {
                digits.pop_back();
            }
            char* end = nullptr;
            // Base 0 reads 0x10 as 16 and, with its leading zero, 010 as 8. The end check below
            // refuses leftover characters, and the limit applies to the magnitude, before the
            // sign.
            const long long value = std::strtoll(digits.c_str(), &end, 0);
            if (digits.empty() || end != digits.c_str() + digits.size() || value > 0xFFFFFFFFll) {
                error = "bad number '" + digits + "'";
                return false;
            }
            t.kind = TokenKind::Number;
            t.number = negative ? -value : value;
            i = j;
        } else if (IsNameChar(c)) {
            size_t j = i;
            while (j < s.size() && IsNameChar(s[j])) {
                ++j;
            }
            t.kind = TokenKind::Name;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == ',' || c == '|' || c == '{' || c == '}') {
            t.kind = c == ','   ? TokenKind::Comma
                     : c == '|' ? TokenKind::Bar
                     : c == '{' ? TokenKind::Open
                                : TokenKind::Close;
            ++i;
        } else {
            error = std::string("unexpected character '") + c + "'";
            return false;
        }
        out.push_back(std::move(t));
    }
    // The closing End token is what lets Peek read without a bounds check: no parse step matches
    // End and moves past it.
    out.push_back(Token{});
    return true;
}

// The only names Term accepts as values. A script that uses another symbol needs a new row here,
// and the array size has to grow with it. The values are 64 bits wide so that WS_POPUP, with bit
// 31 set, stays positive.
constexpr std::array<std::pair<std::string_view, int64_t>, 41> kSymbols = {{
    {"IDOK", IDOK},
    {"IDCANCEL", IDCANCEL},
    {"IDC_STATIC", -1},
    {"WS_POPUP", WS_POPUP},
    {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED},
    {"WS_CAPTION", WS_CAPTION},
    {"WS_BORDER", WS_BORDER},
    {"WS_VSCROLL", WS_VSCROLL},
    {"WS_HSCROLL", WS_HSCROLL},
    {"WS_SYSMENU", WS_SYSMENU},
    {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP},
    {"DS_SETFONT", DS_SETFONT},
    {"DS_MODALFRAME", DS_MODALFRAME},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"BS_CHECKBOX", BS_CHECKBOX},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
    {"BS_RADIOBUTTON", BS_RADIOBUTTON},
    {"BS_GROUPBOX", BS_GROUPBOX},
    {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
    {"BS_MULTILINE", BS_MULTILINE},
    {"SS_LEFT", SS_LEFT},
    {"ES_LEFT", 0},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"ES_NUMBER", ES_NUMBER},
    {"CBS_DROPDOWN", CBS_DROPDOWN},
    {"CBS_SORT", CBS_SORT},
    {"TBS_HORZ", TBS_HORZ},
    {"TBS_BOTH", TBS_BOTH},
    {"TBS_NOTICKS", TBS_NOTICKS},
    {"WS_EX_NOPARENTNOTIFY", 0x4},
    {"WS_EX_CLIENTEDGE", 0x200},
    {"WS_EX_STATICEDGE", 0x20000},
    {"WS_EX_TRANSPARENT", 0x20},
    {"FW_NORMAL", 400},
    {"FW_BOLD", 700},
    {"ANSI_CHARSET", 0},
    {"DEFAULT_CHARSET", 1},
}};

// Holds references to the tokens and the message, so both must outlive it. A reading method that
// succeeds leaves pos_ on the first token it did not use; one that returns false has put the
// reason in error_.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, std::string& error) : t_(tokens), error_(error) {}

    // Only a numeric id is matched, not a symbolic one. The first match decides: if that dialog
    // does not parse, no later one is tried.
    std::optional<DialogTemplate> Find(uint32_t id) {
        for (size_t i = 0; i + 1 < t_.size(); ++i) {
            if (t_[i].kind == TokenKind::Number && t_[i].number == id &&
                t_[i + 1].kind == TokenKind::Name &&
                (t_[i + 1].text == "DIALOGEX" || t_[i + 1].text == "DIALOG")) {
                pos_ = i + 2;
                DialogTemplate d;
                d.id = id;
                if (!Dialog(d)) {
                    return std::nullopt;
                }
                return d;
            }
        }
        error_ = "dialog " + std::to_string(id) + " not found";
        return std::nullopt;
    }

private:
    const Token& Peek() const { return t_[pos_]; }
    bool PeekName(std::string_view name) const {
        return Peek().kind == TokenKind::Name && Peek().text == name;
    }

    bool Fail(const std::string& what) {
        error_ = what;
        return false;
    }

    bool Comma() {
        if (Peek().kind != TokenKind::Comma) {
            return Fail("',' expected");
        }
        ++pos_;
        return true;
    }

    bool Text(std::string& out) {
        if (Peek().kind != TokenKind::Text) {
            return Fail("string expected");
        }
        out = t_[pos_++].text;
        return true;
    }

    bool Term(int64_t& value) {
        const Token& t = Peek();
        if (t.kind == TokenKind::Number) {
            value = t.number;
            ++pos_;
            return true;
        }
        if (t.kind == TokenKind::Name) {
            for (const auto& [name, v] : kSymbols) {
                if (name == t.text) {
                    value = v;
                    ++pos_;
                    return true;
                }
            }
            return Fail("unknown symbol " + t.text);
        }
        return Fail("number expected");
    }

    // One or more terms joined by '|': WS_CAPTION | WS_SYSMENU gives 0x00C80000.
    bool Expression(int64_t& value) {
        value = 0;
        for (;;) {
            int64_t term = 0;
            if (!Term(term)) {
                return false;
            }
            value |= term;
            if (Peek().kind != TokenKind::Bar) {
                return true;
            }
            ++pos_;
        }
    }

    bool Int(int32_t& out) {
        int64_t v = 0;
        if (!Expression(v)) {
            return false;
        }
        // Tokens may go up to 0xFFFFFFFF, so 0x80000000 is refused here although Style accepts it.
        if (v < INT32_MIN || v > INT32_MAX) {
            return Fail("value out of range");
        }
        out = static_cast<int32_t>(v);
        return true;
    }

    // A control's default style is OR'd with the given terms; NOT takes bits away.
    bool Style(DWORD& out, DWORD base) {
        int64_t v = base;
        for (;;) {
            bool clear = false;
            if (PeekName("NOT")) {
                clear = true;
                ++pos_;
            }
            int64_t term = 0;
            if (!Term(term)) {
                return false;
            }
            // Terms apply from left to right, so their order counts. From a control's base of
            // 0x50000000 (child and visible), NOT WS_VISIBLE | WS_TABSTOP gives first 0x40000000,
            // then 0x40010000.
            v = clear ? (v & ~term) : (v | term);
            if (Peek().kind != TokenKind::Bar) {
                break;
            }
            ++pos_;
        }
        out = static_cast<DWORD>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
        return true;
    }

    bool Rect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        // The chain stops at the first failure, so error_ keeps the message that belongs to it.
        return Int(x) && Comma() && Int(y) && Comma() && Int(w) && Comma() && Int(h);
    }

    // Steps over any number of comma and value pairs. A value that does not parse ends the
    // skipping without failing the dialog; the caller goes on from that token, and its next check
    // decides.
    void SkipOptionalValues() {
        while (Peek().kind == TokenKind::Comma) {
            ++pos_;
            int64_t ignored = 0;
            if (!Expression(ignored)) {
                return;
            }
        }
    }

    // Reads everything after the DIALOG keyword: the rectangle, the header statements in any
    // order, then the controls. A repeated header statement overwrites the earlier one.
    bool Dialog(DialogTemplate& d) {
        if (!Rect(d.x, d.y, d.width, d.height)) {
            return false;
        }
        SkipOptionalValues();  // help id
        for (;;) {
            if (PeekName("STYLE")) {
                ++pos_;
                // The base is 0, so the dialog gets just the bits its STYLE line names, while
                // controls start out as visible children.
                if (!Style(d.style, 0)) {
                    return false;
                }
            } else if (PeekName("EXSTYLE")) {
                ++pos_;
                // The extended style is parsed only to get past it; the template has no field for
                // it.
                DWORD ignored = 0;
                if (!Style(ignored, 0)) {
                    return false;
                }
            } else if (PeekName("CAPTION")) {
                ++pos_;
                if (!Text(d.caption)) {
                    return false;
                }
            } else if (PeekName("FONT")) {
                ++pos_;
                if (!Int(d.fontPoints) || !Comma() || !Text(d.fontName)) {
                    return false;
                }
                SkipOptionalValues();  // weight, italic, character set
            } else {
                // The first token that opens no known statement ends the header, and it has to be
                // the start of the control list.
                break;
            }
        }
        if (PeekName("BEGIN") || Peek().kind == TokenKind::Open) {
            ++pos_;
        } else {
            return Fail("BEGIN expected");
        }
        for (;;) {
            if (PeekName("END") || Peek().kind == TokenKind::Close) {
                ++pos_;
                return true;
            }
            // Only the generic CONTROL statement is understood; the short forms such as PUSHBUTTON
            // or LTEXT end the parse with an error.
            if (!PeekName("CONTROL")) {
                return Fail(Peek().kind == TokenKind::End ? "END expected"
                                                          : "CONTROL expected at " + Peek().text);
            }
            ++pos_;
            DialogControlTemplate c;
            // The operands come in a fixed order: text, id, class, style, rectangle. All of them
            // are required; only what follows the rectangle may be left out.
            if (!Text(c.text) || !Comma() || !Int(c.id) || !Comma() || !Text(c.className) ||
                !Comma() || !Style(c.style, WS_CHILD | WS_VISIBLE) || !Comma() ||
                !Rect(c.x, c.y, c.width, c.height)) {
                return false;
            }
            SkipOptionalValues();  // extended style, help id
            d.controls.push_back(std::move(c));
        }
    }

    const std::vector<Token>& t_;
    std::string& error_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view script, uint32_t id,
                                                  std::string* error) {
    std::string message;
    std::vector<Token> tokens;
    std::optional<DialogTemplate> result;
    if (Tokenize(script, tokens, message)) {
        result = Parser(tokens, message).Find(id);
    }
    // On success the caller's string is left untouched, even if message was written on the way.
    if (!result && error != nullptr) {
        *error = message;
    }
    return result;
}
