/*
 * Cuts a backslash-separated path into root, location, name and type, and joins the pieces again.
 * SplitPath does the work from left to right: it turns down empty texts and device names, reads a
 * drive or share root, gathers the directories into the location, and last takes the type off the
 * name. The constructor keeps the pieces in the members, from which GetPath and GetFileName build
 * their texts.
 */
#include "base/path_name.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_state.h"
#include "platform/win32.h"

namespace {

constexpr int32_t kComponentLimit = 256;
// 513 characters: the inline buffer of 514 bytes less its terminator, so AppendLimited with this
// limit stays inside the buffer.
constexpr int32_t kTextLimit = String_256::kInlineSize - 1;
constexpr int32_t kTypeLimit = 16;

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the component at text[pos]: the characters up to the next backslash or the end.
size_t ComponentLength(std::string_view text, size_t pos) {
    // pos may equal text.size(): find then answers npos and the length is 0. A larger pos would
    // wrap the unsigned subtraction.
    const size_t end = text.find('\\', pos);
    return (end == std::string_view::npos ? text.size() : end) - pos;
}

// Reads "\\server\share\"; answers its length, or 0 when the text has no such root.
size_t ReadUncRoot(std::string_view text) {
    if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') {
        return 0;
    }
    // For "\\srv\share\" pos goes from 2 to 6 to 12, the length of the root. Without the last
    // backslash the second name runs to the end of the text and the answer is 0.
    size_t pos = 2;
    for (int part = 0; part < 2; ++part) {
        const size_t length = ComponentLength(text, pos);
        // Both names are needed, each ended by its backslash.
        if (length == 0 || length > static_cast<size_t>(kComponentLimit) ||
            pos + length >= text.size()) {
            return 0;
        }
        pos += length + 1;
    }
    return pos;
}

size_t ReadDriveRoot(std::string_view text) {
    if (text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == ':' && text[2] == '\\') {
        return 3;
    }
    return 0;
}

void SetText(String_256* target, std::string_view text) {
    // A view need not end in a terminator, so the assignment gets a terminated copy.
    const std::string copy(text.substr(0, static_cast<size_t>(kTextLimit)));
    *target = copy.c_str();
}

int32_t Invalid(bool report) {
    if (report) {
        SetError(kErrorPathName, 0);
    }
    return 0;
}

// Byte offsets at which the characters of text begin, a lead byte and its trail counting as one.
std::vector<size_t> CharacterStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        starts.push_back(i);
        // Only a scan from the start can tell a trail byte from a character of its own. A lead
        // byte at the very end has no trail and counts alone.
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
            ++i;
        }
    }
    return starts;
}

}  // namespace

PathName::PathName() = default;

PathName::PathName(const String_256& path) {
    // While the constructor runs, the virtual call reaches this class's SplitPath, not an override
    // in a derived class.
    m_valid = SplitPath(path, &m_name, &m_location, &m_type, &m_root, true);
}

int32_t PathName::SplitPath(const String_256& pathText, String_256* name, String_256* location,
                            String_256* type, String_256* root, bool report) const {
    // Null outputs are pointed at scratch texts, so the steps below can write them, and read the
    // location back, without testing for null.
    String_256 scratch[4];
    name = name != nullptr ? name : &scratch[0];
    location = location != nullptr ? location : &scratch[1];
    type = type != nullptr ? type : &scratch[2];
    root = root != nullptr ? root : &scratch[3];
    // The input may be one of the outputs; clearing those would then wipe it, so the split works
    // on a copy.
    const String_256 copy(pathText);
    *name = "";
    *location = "";
    *type = "";
    *root = "";

    const std::string_view text(copy.Text(), static_cast<size_t>(copy.Length()));
    if (text.empty() || IsDeviceName(copy.Text())) {
        return Invalid(report);
    }

    // A missing root is no error: pos stays 0, and "dir\a.txt" is split with an empty root.
    size_t pos = text[0] == '\\' ? ReadUncRoot(text) : ReadDriveRoot(text);
    if (pos != 0) {
        SetText(root, text.substr(0, pos));
        *location = *root;
    }

    for (;;) {
        const int32_t used = location->Length();
        // The limit of 256 covers the location so far plus the next component: after "C:\" (3
        // used) 253 characters are left. The component's own backslash is not counted.
        const size_t limit =
            used >= kComponentLimit ? 0 : static_cast<size_t>(kComponentLimit - used);
        const size_t length = ComponentLength(text, pos);
        if (length > limit) {
            return Invalid(report);
        }
        // The last component has no backslash after it and becomes the name, which is empty for a
        // text such as "C:\dir\".
        if (pos + length == text.size()) {
            SetText(name, text.substr(pos, length));
            break;
        }
        const std::string component(text.substr(pos, length + 1));  // with its backslash
        AppendLimited(location->Text(), component.c_str(), kTextLimit);
        pos += length + 1;
    }

    // The type: after the last '.' among the text's last 17 characters, within the name.
    const std::vector<size_t> starts = CharacterStarts(text);
    // Steps back by whole characters, so a trail byte with the value of a backslash or dot is not
    // taken for one. A type of more than 16 characters is not found: its dot stays in the name and
    // the type stays empty.
    for (size_t back = 0; back <= static_cast<size_t>(kTypeLimit) && back < starts.size(); ++back) {
        const size_t at = starts[starts.size() - 1 - back];
        if (text[at] == '\\') {
            break;
        }
        if (text[at] == '.') {
            const size_t typeLength = text.size() - at - 1;
            SetText(type, text.substr(at + 1));
            // For "a.tar.gz" the 8 characters less 2 for "gz" and 1 for the dot leave 5, so the
            // name becomes "a.tar".
            const int32_t nameLength = name->Length() - static_cast<int32_t>(typeLength) - 1;
            name->Text()[nameLength > 0 ? nameLength : 0] = '\0';
            break;
        }
    }
    return 1;
}

bool PathName::IsValidPathText(const String_256& text) const {
    String_256 name;
    String_256 location;
    String_256 type;
    String_256 root;
    return SplitPath(text, &name, &location, &type, &root, true) != 0;
}

String_256 PathName::GetPath(bool withSlash) const {
    String_256 result;
    AppendLimited(result.Text(), m_location.Text(), kTextLimit);
    AppendLimited(result.Text(), m_name.Text(), kTextLimit);
    if (!m_type.IsEmpty()) {
        AppendLimited(result.Text(), ".", kTextLimit);
        AppendLimited(result.Text(), m_type.Text(), kTextLimit);
    }
    if (withSlash) {
        const int32_t length = result.Length();
        const char* text = result.Text();
        // A final backslash byte that follows a lead byte is the second half of a character, not a
        // separator, so one is still added.
        const bool endsWithSlash =
            length > 0 && text[length - 1] == '\\' &&
            (length == 1 || !IsDBCSLeadByte(static_cast<BYTE>(text[length - 2])));
        if (!endsWithSlash) {
            result.AppendChar('\\');
        }
    }
    return result;
}

String_256 PathName::GetFileName(bool withType) const {
    String_256 result(m_name);
    if (withType && !m_type.IsEmpty()) {
        AppendLimited(result.Text(), ".", kTextLimit);
        AppendLimited(result.Text(), m_type.Text(), kTextLimit);
    }
    return result;
}

bool PathName::IsDeviceName(const char* text) {
    if (text == nullptr) {
        return false;
    }
    char target[256];
    // A nonzero answer means the system has a device mapping under exactly this name; the tests
    // below recognise some names by their form alone.
    if (QueryDosDeviceA(text, target, sizeof target) != 0) {
        return true;
    }
    if (strncmp(text, "\\\\.\\", 4) == 0) {
        return true;
    }
    const size_t length = strlen(text);
    if (length < 3 || length > 5) {
        return false;
    }
    // CharUpperA changes a terminated text in place, so it gets a writable copy of the three
    // letters; this makes "com1" match as well.
    char prefix[4] = {text[0], text[1], text[2], '\0'};
    CharUpperA(prefix);
    const std::string_view head(prefix);
    if (head != "LPT" && head != "COM" && head != "NUL" && head != "AUX") {
        return false;
    }
    // Accepts the bare word, one digit or a colon after it, or both: "NUL", "COM1", "AUX:",
    // "LPT2:".
    return length == 3 || (length == 4 && (IsDigitChar(text[3]) || text[3] == ':')) ||
           (length == 5 && IsDigitChar(text[3]) && text[4] == ':');
}
