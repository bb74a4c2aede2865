// The registry's key tree and file text: reading back what was written, the limits of what
// is read, and trees deeper than any stack.
#include "platform/registry/registry_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using regfile::Key;
using regfile::Path;
using regfile::Tree;

// Builds a file with a single key, depth names below the user's hive, holding one value. The whole
// path stands on one K line, so depth 2 gives "K", "HKCU", "k", "k" with tabs between.
std::string DeepKeyText(size_t depth) {
    std::string text = "RasterGate registry 1\nK\tHKCU";
    for (size_t i = 0; i < depth; ++i) {
        text += "\tk";
    }
    return text + "\nV\tv\t4\t01000000\n";
}

TEST(RegistryTree, WhatIsWrittenReadsBackTheSame) {
    Tree tree;
    regfile::Value value{u"Name\twith\\odd\r\nunits \u00e9", 3, {0, 0xFF, 0x10}};
    // The map key NAME is only for lookup; the file gets the spelling in the value's own name
    // field, as the expected text shows.
    regfile::Create(tree.user, {u"A", u"B", u"C"}).values[u"NAME"] = value;
    regfile::Create(tree.user, {u"A", u"Second"});
    regfile::Create(tree.machine, {u"Software", u"Classes", u"x"});
    regfile::Create(tree.user, {u"Z"}).values[u""] = {u"", 1, {}};
    // The machine's hive comes first although it was filled later, and each key on the way, such
    // as A and B, gets a line of its own.
    const std::string text = regfile::Serialise(tree);
    EXPECT_EQ(text,
              "RasterGate registry 1\n"
              "K\tHKLM\n"
              "K\tHKLM\tSoftware\n"
              "K\tHKLM\tSoftware\tClasses\n"
              "K\tHKLM\tSoftware\tClasses\tx\n"
              "K\tHKCU\n"
              "K\tHKCU\tA\n"
              "K\tHKCU\tA\tB\n"
              "K\tHKCU\tA\tB\tC\n"
              "V\tName\\twith\\\\odd\\r\\nunits \xC3\xA9\t3\t00ff10\n"
              "K\tHKCU\tA\tSecond\n"
              "K\tHKCU\tZ\n"
              "V\t\t1\t\n");
    Tree read;
    std::string problem;
    ASSERT_TRUE(regfile::Parse(text, read, problem)) << problem;
    // Writing the parsed tree again compares names, types, data and order in one step.
    EXPECT_EQ(regfile::Serialise(read), text);
}

TEST(RegistryTree, WhatIsRead) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
        const char* problem;
    };
    const Case cases[] = {
        {"empty file", "", true, ""},
        {"header alone", "RasterGate registry 1", true, ""},
        {"CRLF line ends", "RasterGate registry 1\r\nK\tHKCU\tk\r\nV\tv\t4\t01000000\r\n", true,
         ""},
        {"another version", "RasterGate registry 2\nK\tHKCU\tk\n", false, "first line"},
        {"binary data", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 12), false, "first line"},
        {"as deep as allowed", DeepKeyText(regfile::kMaxKeyDepth), true, ""},
        {"one level deeper", DeepKeyText(regfile::kMaxKeyDepth + 1), false,
         "line 2 nests a key 513 levels deep, more than 512"},
    };
    for (const Case& c : cases) {
        Tree tree;
        std::string problem;
        EXPECT_EQ(regfile::Parse(c.text, tree, problem), c.readable) << c.name;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        if (!c.readable) {
            // A refused text must leave no half-read keys behind.
            EXPECT_TRUE(tree.user.subkeys.empty()) << c.name;
        }
    }
    // The value of a CRLF file is whole.
    Tree tree;
    std::string problem;
    // Index 2 is the CRLF case, so this line depends on the order of the table.
    ASSERT_TRUE(regfile::Parse(cases[2].text, tree, problem));
    const Key* key = regfile::Find(tree.user, {u"k"});
    ASSERT_NE(key, nullptr);
    // The file says "v", but the parser files the value under its upper-case name.
    ASSERT_EQ(key->values.count(u"V"), 1u);
    EXPECT_EQ(key->values.at(u"V").data, (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST(RegistryTree, AnyDepthIsReleased) {
    // Far beyond kMaxKeyDepth: that limit belongs to Parse, while Create and Find take any depth.
    Path path(100000, u"k");
    auto tree = std::make_unique<Tree>();
    regfile::Create(tree->user, path).values[u"V"] = {u"v", 4, {1, 0, 0, 0}};
    // A side branch, so the release meets a key with two sub-keys and not just a plain chain.
    regfile::Create(tree->user, {u"k", u"other", u"k"});
    ASSERT_NE(regfile::Find(tree->user, path), nullptr);
    tree.reset();  // a recursive release would overflow the stack here
    Tree replaced;
    regfile::Create(replaced.machine, path);
    // Assignment must let go of the old deep tree as well, by a different path from the
    // destructor.
    replaced = Tree{};
    EXPECT_TRUE(replaced.machine.subkeys.empty());
}

}  // namespace
