// Photoshop's tagged blocks: "8BIM", a four-byte key, a u32 length and that many bytes of data,
// padded as the level that holds them says. Layer records and the document after the layer
// information hold lists of them.
#pragma once

#include <cstdint>

#include "psd/data_cursor.h"

// Signature, key and length.
constexpr uint64_t kTaggedBlockHeaderBytes = 12;

// Whether the bytes at the cursor begin with the "8BIM" signature.
bool StartsWithSignature(const DataCursor& cursor);

struct TaggedBlockHeader {
    char key[5];  // NUL-terminated, for CompareKey
    uint32_t length;
};

// Reads the header at the cursor when a whole one is left and it has the signature; the cursor
// is then at the block's data, which may run past the end. Otherwise false, the cursor unmoved.
bool ReadTaggedBlockHeader(DataCursor& cursor, TaggedBlockHeader& header);

// Walks the blocks from the cursor's position while a header with the signature is left and the
// block's data lies inside the cursor. Each block's data is padded to a multiple of `padding`
// (1: unpadded); a block whose padding runs past the end is the last one.
class TaggedBlockWalker {
public:
    TaggedBlockWalker(DataCursor& blocks, uint32_t padding)
        : m_blocks(blocks), m_padding(padding) {}

    // Moves to the next block; false when the walk has ended.
    bool Next();
    bool IsKey(const char* name) const;
    uint32_t Length() const { return m_header.length; }
    // The length rounded up to the padding.
    uint64_t PaddedLength() const;
    // The block's data, Length() bytes.
    DataCursor Block() const { return DataCursor(m_blocks.Here(), m_header.length); }
    // Whether the walk ended at bytes without the signature.
    bool EndedWithoutSignature() const { return m_unsigned; }

private:
    DataCursor& m_blocks;
    uint32_t m_padding;
    TaggedBlockHeader m_header{};
    bool m_started = false;
    bool m_ended = false;
    bool m_unsigned = false;
};
