// Parsers of the text-engine dictionary syntax: AdobeDictProcessor for a type layer's
// EngineData (named keys), AdobeEPSDictProcessor for the document-level Txt2 block (keys
// written as numbers). They accept exactly the subset the text writers need, skip what they do
// not recognise and report no syntax error; every input ends in some tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psd/dict_value.h"

enum DictTokenType : int32_t {
    kTokenEnd = 0,
    kTokenName = 101,
    kTokenArrayOpen = 102,
    kTokenArrayClose = 103,
    kTokenDictOpen = 104,
    kTokenDictClose = 105,
    kTokenSlash = 106,
    kTokenInteger = 107,
    kTokenDouble = 108,
    kTokenString = 110,
    kTokenComment = 111,
    kTokenEOL = 112,
    kTokenInvalid = 113,
};

class AdobeDictProcessor {
public:
    AdobeDictProcessor();
    AdobeDictProcessor(const AdobeDictProcessor&) = delete;
    AdobeDictProcessor& operator=(const AdobeDictProcessor&) = delete;
    virtual ~AdobeDictProcessor();

    // Remembers the input (not copied: it must outlive the parse). True when both the pointer
    // and the count are non-zero. A processor parses one input in its life.
    bool SetInput(const uint8_t* bytes, size_t count);

    // EngineData: the tree begins at the input's first "<<". False, with the tree untouched,
    // when there is no input or no "<<".
    bool Parse();

    // The parsed tree (EngineData: its "EngineDict" and so on; Txt2: the outermost entries).
    const DictValue& Root() const { return m_root; }

    // The current token, for tests and for the subclass.
    int32_t TokenType() const { return m_tokenType; }
    const std::string& TokenText() const { return m_token; }
    double TokenNumber() const { return m_tokenNumber; }
    // Reads and classifies one token.
    void NextToken();

protected:
    // Sets the current token's type from the keyword table ("[", "]", "/", "<<", ">>"), else
    // Name.
    virtual void LookupKeyword();

    // The loop shared by both syntaxes; `txt2` selects the Txt2 treatment of names and
    // integers after "/".
    void ParseTokens(bool txt2);
    bool HasInput() const { return m_input != nullptr && m_count != 0; }
    void Reset();

private:
    bool ByteFollows() const { return HasInput() && m_next < m_count; }
    void Advance();
    void ReadToken();
    void ReadString();
    void ClassifyWord();

    // The innermost container, or null when the stack is empty.
    DictValue* Innermost();
    void Pop();

    std::vector<DictValue> m_stack;
    DictValue m_root;
    const uint8_t* m_input = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    unsigned char m_hand = 0;

    // The token's bytes; a string may hold zero bytes, so the size is its length.
    std::string m_token;
    int32_t m_tokenType = kTokenInvalid;
    double m_tokenNumber = 0.0;
    bool m_rawWord = false;
};

class AdobeEPSDictProcessor : public AdobeDictProcessor {
public:
    // Keeps its own copy of the bytes (none when either argument is 0).
    AdobeEPSDictProcessor(const uint8_t* bytes, size_t count);
    ~AdobeEPSDictProcessor() override;

    // Txt2: tokens from the first byte; the outermost dictionary's entries go into the root.
    // Uses the copy when no input was set; false when that copy is empty.
    bool Parse();
    bool Parsed() const { return m_parsed; }

private:
    std::vector<uint8_t> m_copy;
    bool m_parsed = false;
};
