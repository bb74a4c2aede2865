/*
 * Implements IStream over a byte vector for tests, with failures on demand and a log of the calls
 * made. A stream and its clones share one block with the bytes, limits, failure rules and log,
 * while each has its own position. An interface method first checks its arguments, where it has
 * any to check, then asks Injected whether a rule decides the result, and otherwise does the work.
 * It logs the outcome last, under the id of the stream called: 0 for the original, 1 and up for
 * clones.
 */
#include "support/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace {
// Bytes beyond this are never stored: a logical size above it reads as zeros, a write there
// fails as a full medium.
constexpr uint64_t kStoredLimit = 256u * 1024u * 1024u;
}  // namespace

// A failure waiting to happen, made by FailCall and used up by Injected.
struct MemoryStream::Rule {
    Method method;
    int countdown;  // calls still to pass before this one fails
    HRESULT hr;
    // A persistent rule stays once it is due and fails the later calls too; the others fire once.
    bool persistent;
};

// State common to a stream and its clones. It holds the clones as well, so their lifetime does not
// depend on their reference counts.
struct MemoryStream::Shared {
    // Never longer than size: Write raises size along with it and SetSize cuts it back. Read and
    // Bytes supply zeros for the difference.
    std::vector<uint8_t> data;  // stored bytes; may be shorter than size
    uint64_t size = 0;
    // The most bytes one call transfers, here and in readLimit below; 0 means no limit.
    uint32_t writeLimit = 0;
    uint32_t readLimit = 0;
    DWORD grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    std::u16string name = u"MemoryStream";
    std::vector<Rule> rules;
    std::vector<Call> calls;
    std::vector<std::unique_ptr<MemoryStream>> clones;
};

MemoryStream::MemoryStream() : MemoryStream(std::vector<uint8_t>{}) {}

MemoryStream::MemoryStream(std::vector<uint8_t> data)
    : shared_(std::make_shared<Shared>()), id_(0) {
    // The size is taken before the move, which leaves the source vector empty.
    shared_->size = data.size();
    shared_->data = std::move(data);
}

MemoryStream::MemoryStream(std::shared_ptr<Shared> shared, int id)
    : shared_(std::move(shared)), id_(id) {}

MemoryStream::~MemoryStream() {
    // Just the original does this. Its end also ends the clones, whatever references callers still
    // hold on them, so a pointer obtained from Clone must not be used afterwards.
    if (id_ == 0) {
        // The clones hold the shared state too; dropping them here breaks the cycle.
        auto clones = std::move(shared_->clones);
        clones.clear();
    }
}

// Returns false and leaves hr alone when no rule is due, so callers set their default result
// beforehand. When it returns true the caller skips its work, even if the rule's code is a success
// code.
bool MemoryStream::Injected(Method method, HRESULT* hr) {
    // Every rule of the method counts this call; the first one that is due decides its result,
    // and every due rule that is not persistent is used up by it.
    bool fired = false;
    for (auto it = shared_->rules.begin(); it != shared_->rules.end();) {
        if (it->method != method) {
            ++it;
            continue;
        }
        if (it->countdown > 0) {
            --it->countdown;
            ++it;
            continue;
        }
        // Rules are kept in the order they were added, so of two due at once the earlier one
        // supplies the result.
        if (!fired) {
            *hr = it->hr;
            fired = true;
        }
        // erase already returns the next rule, so the iterator moves on by itself only for one
        // that stays.
        it = it->persistent ? it + 1 : shared_->rules.erase(it);
    }
    return fired;
}

void MemoryStream::Log(Method method, int64_t requested, uint64_t done, uint32_t origin,
                       HRESULT result, uint64_t positionBefore) {
    shared_->calls.push_back({method, id_, requested, done, origin, result, positionBefore});
}

// A null ppv is refused before Injected is asked, so that call does not count towards any rule.
HRESULT MemoryStream::QueryInterface(REFIID riid, void** ppv) {
    HRESULT hr = S_OK;
    if (ppv == nullptr) {
        hr = E_POINTER;
    } else if (!Injected(Method::QueryInterface, &hr)) {
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *ppv = static_cast<IStream*>(this);
            // Raised directly and not through AddRef, so the log shows no AddRef call that the
            // client did not make.
            ++refCount_;
        } else {
            *ppv = nullptr;
            hr = E_NOINTERFACE;
        }
    } else {
        *ppv = nullptr;
    }
    Log(Method::QueryInterface, 0, 0, 0, hr, position_);
    return hr;
}

ULONG MemoryStream::AddRef() {
    ++refCount_;
    Log(Method::AddRef, 0, static_cast<uint64_t>(refCount_), 0, S_OK, position_);
    return static_cast<ULONG>(refCount_);
}

ULONG MemoryStream::Release() {
    // Nothing is deleted at zero. The count may even go negative after one Release too many; the
    // caller then gets 0, while the log keeps the count as an unsigned 64-bit value.
    --refCount_;
    Log(Method::Release, 0, static_cast<uint64_t>(refCount_), 0, S_OK, position_);
    return refCount_ < 0 ? 0 : static_cast<ULONG>(refCount_);
}

HRESULT MemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    const uint64_t before = position_;
    HRESULT hr = S_OK;
    uint64_t n = 0;
    // Cleared before anything can fail, so a failed call reports 0 bytes.
    if (pcbRead != nullptr) {
        *pcbRead = 0;
    }
    if (pv == nullptr && cb > 0) {
        hr = STG_E_INVALIDPOINTER;
    } else if (!Injected(Method::Read, &hr)) {
        const Shared& s = *shared_;
        // Reading stops at the logical size; at or past the end the call succeeds with 0 bytes.
        n = position_ < s.size ? std::min<uint64_t>(cb, s.size - position_) : 0;
        if (s.readLimit != 0) {
            n = std::min<uint64_t>(n, s.readLimit);
        }
        auto* out = static_cast<uint8_t*>(pv);
        // The part of the read that has real bytes behind it. With size 10, 4 bytes stored and
        // position 2, a request for 20 gives n = 8: 2 bytes are copied and 6 are zeros.
        const uint64_t stored =
            position_ < s.data.size() ? std::min<uint64_t>(n, s.data.size() - position_) : 0;
        // Also keeps memcpy from being called with a null buffer, which is allowed when cb is 0.
        if (stored > 0) {
            std::memcpy(out, s.data.data() + position_, stored);
        }
        if (n > stored) {
            std::memset(out + stored, 0, n - stored);
        }
        position_ += n;
        if (pcbRead != nullptr) {
            *pcbRead = static_cast<ULONG>(n);
        }
    }
    Log(Method::Read, cb, n, 0, hr, before);
    return hr;
}

HRESULT MemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    const uint64_t before = position_;
    HRESULT hr = S_OK;
    uint64_t n = 0;
    if (pcbWritten != nullptr) {
        *pcbWritten = 0;
    }
    if (pv == nullptr && cb > 0) {
        hr = STG_E_INVALIDPOINTER;
    } else if (!Injected(Method::Write, &hr)) {
        Shared& s = *shared_;
        n = cb;
        if (s.writeLimit != 0) {
            // A limited write is short but still succeeds, so the caller has to look at the count.
            n = std::min<uint64_t>(n, s.writeLimit);
        }
        if (n > 0) {
            // The sum cannot wrap: a position stays within the signed 64-bit range and n within 32
            // bits.
            const uint64_t end = position_ + n;
            // The whole write is refused, with nothing stored and the position unchanged; it is
            // not cut down to what would fit.
            if (end > kStoredLimit) {
                hr = STG_E_MEDIUMFULL;
                n = 0;
            } else {
                // Fills the gap left by a seek past the end. With 4 bytes stored and position 10,
                // writing 2 bytes grows the data to 12, and bytes 4 to 9 are zero.
                if (s.data.size() < end) {
                    s.data.resize(end, 0);
                }
                std::memcpy(s.data.data() + position_, pv, n);
                position_ = end;
                // Overwriting in the middle must not shorten the stream, hence the maximum.
                s.size = std::max(s.size, end);
            }
        }
        if (pcbWritten != nullptr) {
            *pcbWritten = static_cast<ULONG>(n);
        }
    }
    Log(Method::Write, cb, n, 0, hr, before);
    return hr;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    const uint64_t before = position_;
    HRESULT hr = S_OK;
    if (!Injected(Method::Seek, &hr)) {
        uint64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = position_;
                break;
            case STREAM_SEEK_END:
                base = shared_->size;
                break;
            default:
                hr = STG_E_INVALIDFUNCTION;
                break;
        }
        if (SUCCEEDED(hr)) {
            int64_t target = 0;
            // The target is checked for overflow and for a negative result before position_
            // changes. From position 5, a move of -8 gives -3, so the call fails and the position
            // stays 5. A target past the end is accepted.
            if (__builtin_add_overflow(static_cast<int64_t>(base), move.QuadPart, &target) ||
                target < 0) {
                hr = STG_E_INVALIDFUNCTION;
            } else {
                position_ = static_cast<uint64_t>(target);
            }
        }
    }
    // After a failure the caller's variable is left as it was.
    if (newPosition != nullptr && SUCCEEDED(hr)) {
        newPosition->QuadPart = position_;
    }
    Log(Method::Seek, move.QuadPart, position_, origin, hr, before);
    return hr;
}

HRESULT MemoryStream::SetSize(ULARGE_INTEGER newSize) {
    HRESULT hr = S_OK;
    if (!Injected(Method::SetSize, &hr)) {
        // Larger sizes would turn negative in the signed arithmetic of Seek.
        if (newSize.QuadPart > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            hr = STG_E_INVALIDFUNCTION;
        } else {
            Shared& s = *shared_;
            // Growing changes just this number and allocates nothing, so a test can have a very
            // large stream cheaply. The position is not moved and may now lie past the end.
            s.size = newSize.QuadPart;
            // The cut bytes are really dropped, so a stream that shrinks and grows again reads
            // zeros there.
            if (s.data.size() > s.size) {
                s.data.resize(s.size);
            }
        }
    }
    Log(Method::SetSize, static_cast<int64_t>(newSize.QuadPart), 0, 0, hr, position_);
    return hr;
}

HRESULT MemoryStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                             ULARGE_INTEGER* pcbWritten) {
    const uint64_t before = position_;
    HRESULT hr = S_OK;
    uint64_t read = 0;
    uint64_t written = 0;
    if (target == nullptr) {
        hr = STG_E_INVALIDPOINTER;
    } else if (!Injected(Method::CopyTo, &hr)) {
        uint8_t chunk[4096];
        // Copies in pieces of up to 4096 bytes: 10000 bytes go as 4096, 4096 and 1808.
        while (read < cb.QuadPart && SUCCEEDED(hr)) {
            ULONG got = 0;
            const auto want =
                static_cast<ULONG>(std::min<uint64_t>(sizeof chunk, cb.QuadPart - read));
            // Goes through this stream's own Read, so read rules and the read limit apply, and the
            // log gets Read entries ahead of the CopyTo one.
            hr = Read(chunk, want, &got);
            // Zero bytes mean the end of the source; asking for more than there is still succeeds.
            if (FAILED(hr) || got == 0) {
                break;
            }
            read += got;
            ULONG put = 0;
            hr = target->Write(chunk, got, &put);
            written += put;
            // A target that takes less than offered without an error would lose the rest, so a
            // short write becomes a failure. The read count then exceeds the written one.
            if (SUCCEEDED(hr) && put < got) {
                hr = STG_E_MEDIUMFULL;
            }
        }
    }
    // Both counts are reported on failure too, so the caller can see how far the copy got.
    if (pcbRead != nullptr) {
        pcbRead->QuadPart = read;
    }
    if (pcbWritten != nullptr) {
        pcbWritten->QuadPart = written;
    }
    Log(Method::CopyTo, static_cast<int64_t>(cb.QuadPart), written, 0, hr, before);
    return hr;
}

HRESULT MemoryStream::Commit(DWORD commitFlags) {
    HRESULT hr = S_OK;
    // The return value is not needed: a rule that fires has already replaced hr, and there is no
    // other work to skip.
    Injected(Method::Commit, &hr);
    Log(Method::Commit, 0, 0, commitFlags, hr, position_);
    return hr;
}

HRESULT MemoryStream::Revert() {
    // Writes go straight to the shared bytes, so a successful Revert undoes nothing.
    HRESULT hr = S_OK;
    Injected(Method::Revert, &hr);
    Log(Method::Revert, 0, 0, 0, hr, position_);
    return hr;
}

HRESULT MemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD lockType) {
    // Region locking is not supported, as for most memory streams.
    HRESULT hr = STG_E_INVALIDFUNCTION;
    // Here the default is a failure, so a rule can change the error code or even make the call
    // succeed.
    Injected(Method::LockRegion, &hr);
    Log(Method::LockRegion, 0, 0, lockType, hr, position_);
    return hr;
}

HRESULT MemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD lockType) {
    HRESULT hr = STG_E_INVALIDFUNCTION;
    Injected(Method::UnlockRegion, &hr);
    Log(Method::UnlockRegion, 0, 0, lockType, hr, position_);
    return hr;
}

HRESULT MemoryStream::Stat(STATSTG* statstg, DWORD statFlag) {
    HRESULT hr = S_OK;
    if (statstg == nullptr) {
        hr = STG_E_INVALIDPOINTER;
    } else if (statFlag != STATFLAG_DEFAULT && statFlag != STATFLAG_NONAME) {
        hr = STG_E_INVALIDFLAG;
    } else if (!Injected(Method::Stat, &hr)) {
        *statstg = STATSTG{};
        statstg->type = STGTY_STREAM;
        statstg->cbSize.QuadPart = shared_->size;
        statstg->grfMode = shared_->grfMode;
        if (statFlag == STATFLAG_DEFAULT) {
            const std::u16string& name = shared_->name;
            // The caller owns this copy and frees it with CoTaskMemFree, as Stat's contract asks,
            // so it has to come from the matching allocator. One more unit is allocated for the
            // terminator. With STATFLAG_NONAME the name stays null.
            auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
            if (copy == nullptr) {
                hr = STG_E_INSUFFICIENTMEMORY;
            } else {
                std::copy(name.begin(), name.end(), copy);
                copy[name.size()] = 0;
                statstg->pwcsName = copy;
            }
        }
    }
    Log(Method::Stat, 0, 0, statFlag, hr, position_);
    return hr;
}

HRESULT MemoryStream::Clone(IStream** ppstm) {
    HRESULT hr = S_OK;
    if (ppstm == nullptr) {
        hr = STG_E_INVALIDPOINTER;
    } else if (!Injected(Method::Clone, &hr)) {
        // Ids follow the order of cloning and start at 1, which is what lets CloneAt find a clone
        // by its id. A clone of a clone joins the same list.
        const int id = static_cast<int>(shared_->clones.size()) + 1;
        std::unique_ptr<MemoryStream> clone(new MemoryStream(shared_, id));
        // The clone starts where its source stands; from then on the two positions move
        // independently while the bytes stay common.
        clone->position_ = position_;
        *ppstm = clone.get();
        // The list keeps ownership and the caller has a bare pointer, which stays valid as the
        // list grows because the clones are allocated singly.
        shared_->clones.push_back(std::move(clone));
    } else {
        *ppstm = nullptr;
    }
    Log(Method::Clone, 0, 0, 0, hr, position_);
    return hr;
}

std::vector<uint8_t> MemoryStream::Bytes() const {
    std::vector<uint8_t> out(shared_->data);
    // Pads with zeros up to the logical size, so after a SetSize to a huge value this is where the
    // memory is really needed.
    out.resize(shared_->size, 0);
    return out;
}

std::string MemoryStream::Text() const {
    const std::vector<uint8_t> bytes = Bytes();
    return std::string(bytes.begin(), bytes.end());
}

uint64_t MemoryStream::Size() const {
    return shared_->size;
}

void MemoryStream::SetBytes(std::vector<uint8_t> data) {
    // Positions are not reset, so a stream that stood further on continues from there in the new
    // bytes.
    shared_->size = data.size();
    shared_->data = std::move(data);
}

void MemoryStream::SetWriteLimit(uint32_t limit) {
    shared_->writeLimit = limit;
}
void MemoryStream::SetReadLimit(uint32_t limit) {
    shared_->readLimit = limit;
}

void MemoryStream::FailCall(Method method, HRESULT hr, int nth, bool persistent) {
    // nth counts from the next call: 3 gives a countdown of 2, so two calls pass and the third
    // fails. Values of 1 or less fail the very next call.
    shared_->rules.push_back({method, nth > 1 ? nth - 1 : 0, hr, persistent});
}

void MemoryStream::ClearFailures() {
    // The read and write limits are separate and remain in force.
    shared_->rules.clear();
}

void MemoryStream::SetMode(DWORD grfMode) {
    shared_->grfMode = grfMode;
}
void MemoryStream::SetName(std::u16string name) {
    shared_->name = std::move(name);
}

const std::vector<MemoryStream::Call>& MemoryStream::Calls() const {
    // A reference to the live log, which grows with later calls; CallsOf gives a copy that does
    // not change.
    return shared_->calls;
}

std::vector<MemoryStream::Call> MemoryStream::CallsOf(Method method) const {
    std::vector<Call> out;
    std::copy_if(shared_->calls.begin(), shared_->calls.end(), std::back_inserter(out),
                 [method](const Call& c) { return c.method == method; });
    return out;
}

int MemoryStream::CountOf(Method method) const {
    return static_cast<int>(std::count_if(shared_->calls.begin(), shared_->calls.end(),
                                          [method](const Call& c) { return c.method == method; }));
}

void MemoryStream::ClearLog() {
    // Rules count calls on their own, so clearing the log does not set back a countdown.
    shared_->calls.clear();
}

MemoryStream* MemoryStream::CloneAt(int index) const {
    // The index is the clone's id, so it starts at 1. The original, with id 0, is not in the list
    // and gives null like any id out of range.
    if (index < 1 || static_cast<size_t>(index) > shared_->clones.size()) {
        return nullptr;
    }
    return shared_->clones[static_cast<size_t>(index) - 1].get();
}

const char* MethodName(MemoryStream::Method method) {
    using M = MemoryStream::Method;
    // Has no default case, so a compiler can warn when a new method is missing here; a value
    // outside the enumeration falls through to the question mark.
    switch (method) {
        case M::QueryInterface:
            return "QueryInterface";
        case M::AddRef:
            return "AddRef";
        case M::Release:
            return "Release";
        case M::Read:
            return "Read";
        case M::Write:
            return "Write";
        case M::Seek:
            return "Seek";
        case M::SetSize:
            return "SetSize";
        case M::CopyTo:
            return "CopyTo";
        case M::Commit:
            return "Commit";
        case M::Revert:
            return "Revert";
        case M::LockRegion:
            return "LockRegion";
        case M::UnlockRegion:
            return "UnlockRegion";
        case M::Stat:
            return "Stat";
        case M::Clone:
            return "Clone";
    }
    return "?";
}
