/*
 * Reads block headers and steps through lists of them on the caller's own cursor, which therefore
 * moves with the walk. Next leaves the cursor at the block's data, and passes over that data and
 * its padding only on the following call, so Block must be used in between.
 */
#include "psd/tagged_blocks.h"

#include "base/byte_order.h"

bool StartsWithSignature(const DataCursor& cursor) {
    return cursor.Has(4) && CompareKeyN(cursor.Here(), "8BIM", 4) == 0;
}

bool ReadTaggedBlockHeader(DataCursor& cursor, TaggedBlockHeader& header) {
    if (!cursor.Has(kTaggedBlockHeaderBytes) || !StartsWithSignature(cursor)) {
        return false;
    }
    cursor.Skip(4);
    cursor.Key(header.key);
    header.length = cursor.U32();
    return true;
}

bool TaggedBlockWalker::Next() {
    if (m_ended) {
        return false;
    }
    if (m_started) {
        if (!m_blocks.Has(PaddedLength())) {
            m_ended = true;
            return false;
        }
        m_blocks.Skip(PaddedLength());
    }
    m_started = true;
    if (!m_blocks.Has(kTaggedBlockHeaderBytes)) {
        m_ended = true;
    } else if (!ReadTaggedBlockHeader(m_blocks, m_header)) {
        m_ended = m_unsigned = true;
    } else if (!m_blocks.Has(m_header.length)) {
        m_ended = true;
    }
    return !m_ended;
}

bool TaggedBlockWalker::IsKey(const char* name) const {
    return CompareKey(m_header.key, name) == 0;
}

uint64_t TaggedBlockWalker::PaddedLength() const {
    const uint64_t padding = m_padding == 0 ? 1 : m_padding;
    // Computed in 64 bits so lengths near the 32-bit limit cannot wrap; length 5 with padding 4
    // gives 8.
    return (uint64_t{m_header.length} + padding - 1) / padding * padding;
}
