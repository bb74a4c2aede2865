// Build-time tool: writes the C++ source of the module's resource table, or with --rc the
// resource script that the Windows build compiles with windres.
//   embed_resources [--rc] OUT [--strings TABLE.tsv]... [--resource TYPE ID FILE]...
// A string table has one "id<TAB>text" per line (UTF-8; '#' lines and blank lines are
// skipped; \t, \n and \\ are escapes); texts are stored as Windows-1252. TYPE and ID are
// numbers or names; RT_DIALOG, RT_RCDATA and the other predefined type names stand for
// their numbers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

struct Resource {
    uint16_t typeId = 0;
    std::string typeName;
    uint16_t nameId = 0;
    std::string name;
    std::string data;
    std::string path;
};

[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ParseNumber(const std::string& text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const uint64_t n = std::stoull(text);
    if (n > limit) {
        return false;
    }
    value = static_cast<uint32_t>(n);
    return true;
}

// A type or name: a number 1-65535, or a name kept upper-case as the resource compiler does.
void ParseKey(const std::string& text, bool isType, uint16_t& id, std::string& name) {
    static const std::map<std::string, uint16_t> kPredefined = {
        {"RT_CURSOR", 1},      {"RT_BITMAP", 2},  {"RT_ICON", 3},          {"RT_MENU", 4},
        {"RT_DIALOG", 5},      {"RT_STRING", 6},  {"RT_FONTDIR", 7},       {"RT_FONT", 8},
        {"RT_ACCELERATOR", 9}, {"RT_RCDATA", 10}, {"RT_MESSAGETABLE", 11}, {"RT_VERSION", 16},
        {"RT_MANIFEST", 24},
    };
    uint32_t number = 0;
    if (ParseNumber(text, 0xFFFF, number) && number != 0) {
        id = static_cast<uint16_t>(number);
        return;
    }
    if (isType && kPredefined.count(text) != 0) {
        id = kPredefined.at(text);
        return;
    }
    if (text.empty() || text[0] == '#' || !std::all_of(text.begin(), text.end(), [](char c) {
            return c > ' ' && static_cast<unsigned char>(c) < 0x7F;
        })) {
        Fail("bad resource type or name: '" + text + "'");
    }
    name = text;
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

std::string Unescape(const std::string& text, const std::string& where) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) {
            Fail(where + ": '\\' at the end of the text");
        }
        switch (text[i]) {
            case 't':
                out.push_back('\t');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                Fail(where + ": unknown escape");
        }
    }
    return out;
}

std::string Utf8To1252(const std::string& text, const std::string& where) {
    if (text.empty()) {
        return text;
    }
    const auto size = static_cast<int32_t>(text.size());
    std::u16string wide(text.size(), u'\0');
    const int32_t units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), size);
    if (units == 0) {
        Fail(where + ": not valid UTF-8");
    }
    std::string narrow(static_cast<size_t>(units) * 2, '\0');
    BOOL usedDefault = FALSE;
    const int32_t bytes =
        WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, wide.data(), units, narrow.data(),
                            static_cast<int32_t>(narrow.size()), nullptr, &usedDefault);
    if (bytes == 0 || usedDefault) {
        Fail(where + ": a character has no Windows-1252 form");
    }
    narrow.resize(static_cast<size_t>(bytes));
    return narrow;
}

void ReadStrings(const std::string& path, std::map<uint16_t, std::string>& strings) {
    std::istringstream in(ReadFile(path));
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        const std::string where = path + ":" + std::to_string(lineNumber);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t tab = line.find('\t');
        uint32_t id = 0;
        if (tab == std::string::npos || !ParseNumber(line.substr(0, tab), 0xFFFF, id)) {
            Fail(where + ": expected id<TAB>text");
        }
        const std::string text = Utf8To1252(Unescape(line.substr(tab + 1), where), where);
        if (text.empty()) {
            Fail(where + ": empty text");
        }
        if (!strings.emplace(static_cast<uint16_t>(id), text).second) {
            Fail(where + ": id " + std::to_string(id) + " given twice");
        }
    }
}

std::string Literal(const std::string& bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\%03o", b);
            out += escape;
        }
    }
    return out + "\"";
}

std::string ByteArray(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        out += std::to_string(static_cast<unsigned char>(data[i]));
        out += (i % 24 == 23) ? ",\n" : ",";
    }
    return data.empty() ? "0" : out;
}

std::string Generate(const std::map<uint16_t, std::string>& strings,
                     const std::vector<Resource>& resources) {
    std::ostringstream out;
    out << "// Generated by embed_resources from resources/; do not edit.\n"
        << "#include \"platform/resource_data.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        out << "const uint8_t kData" << i << "[] = {\n" << ByteArray(resources[i].data) << "};\n";
    }
    out << "\nconst ModuleString kStrings[] = {\n";
    for (const auto& [id, text] : strings) {
        out << "    {" << id << ", " << text.size() << ", " << Literal(text) << "},\n";
    }
    if (strings.empty()) {
        out << "    {0, 0, \"\"},\n";
    }
    out << "};\n\nconst ModuleResource kResources[] = {\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        out << "    {" << r.typeId << ", " << (r.typeName.empty() ? "nullptr" : Literal(r.typeName))
            << ", " << r.nameId << ", " << (r.name.empty() ? "nullptr" : Literal(r.name))
            << ", kData" << i << ", " << r.data.size() << "},\n";
    }
    if (resources.empty()) {
        out << "    {0, nullptr, 0, nullptr, nullptr, 0},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "const ModuleResourceTable& GetModuleResourceTable() {\n"
        << "    static const ModuleResourceTable table{kStrings, " << strings.size()
        << ", kResources, " << resources.size() << "};\n"
        << "    return table;\n}\n";
    return out.str();
}

std::string RcKey(uint16_t id, const std::string& name) {
    return name.empty() ? std::to_string(id) : name;
}

// A resource script: the strings in one table (Windows-1252 bytes, escaped), a dialog script
// included as it stands (it names its own id), every other file as a user resource.
std::string GenerateRc(const std::map<uint16_t, std::string>& strings,
                       const std::vector<Resource>& resources) {
    std::ostringstream out;
    out << "// Generated by embed_resources from resources/; do not edit.\n"
        << "#pragma code_page(1252)\n#include <windows.h>\n\nSTRINGTABLE\nBEGIN\n";
    for (const auto& [id, text] : strings) {
        out << "    " << id << ", " << Literal(text) << "\n";
    }
    out << "END\n\n";
    for (const Resource& r : resources) {
        if (r.path.find('"') != std::string::npos) {
            Fail(r.path + ": a resource path may not hold '\"'");
        }
        if (r.typeId == 5 && r.typeName.empty()) {
            out << "#include \"" << r.path << "\"\n";
        } else {
            out << RcKey(r.nameId, r.name) << " " << RcKey(r.typeId, r.typeName) << " \"" << r.path
                << "\"\n";
        }
    }
    return out.str();
}

void WriteIfChanged(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in && std::string(std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>()) == text) {
            return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        Fail("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const bool rc = argc > 1 && std::string(argv[1]) == "--rc";
        const int first = rc ? 2 : 1;
        if (argc <= first) {
            Fail(
                "usage: embed_resources [--rc] OUT [--strings FILE]... "
                "[--resource TYPE ID FILE]...");
        }
        std::map<uint16_t, std::string> strings;
        std::vector<Resource> resources;
        for (int i = first + 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--strings" && i + 1 < argc) {
                ReadStrings(argv[++i], strings);
            } else if (option == "--resource" && i + 3 < argc) {
                Resource r;
                ParseKey(argv[i + 1], true, r.typeId, r.typeName);
                ParseKey(argv[i + 2], false, r.nameId, r.name);
                r.path = argv[i + 3];
                r.data = ReadFile(r.path);
                if (r.data.size() > UINT32_MAX) {
                    Fail(std::string(argv[i + 3]) + ": too large");
                }
                for (const Resource& other : resources) {
                    if (other.typeId == r.typeId && other.typeName == r.typeName &&
                        other.nameId == r.nameId && other.name == r.name) {
                        Fail(std::string("resource ") + argv[i + 1] + " " + argv[i + 2] +
                             " given twice");
                    }
                }
                resources.push_back(std::move(r));
                i += 3;
            } else {
                Fail("unknown or incomplete argument: " + option);
            }
        }
        WriteIfChanged(argv[first],
                       rc ? GenerateRc(strings, resources) : Generate(strings, resources));
    } catch (const std::exception& e) {
        std::cerr << "embed_resources: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
