// The text-engine dictionary parser in both syntaxes, and the type-tool and Txt2 story
// writers over it. Input: a flags byte, then the data. Bits 0-1 of the flags pick what reads
// it: 0 the EngineData parser, 1 the Txt2 parser, 2 the type-tool story writer (the data is a
// TySh block), 3 the Txt2 story writer (the data is a 56-byte type-tool header, then the Txt2
// block); bit 2 makes the blocks little-endian and bits 3-5 give the Txt2 story's index.
#include <cstdint>
#include <vector>

#include "base/byte_order.h"
#include "fuzz_check.h"
#include "psd/adobe_dict_processor.h"
#include "support/recording_exporter.h"
#include "text/text_context.h"
#include "text/type_tool_story.h"
#include "txt2_fixture.h"
#include "type_tool_fixtures.h"

namespace {

// Visits every array element below the root and the usual keys of each dictionary, without
// recursion, reading each value as every kind.
void Walk(const DictValue& root) {
    std::vector<DictValue> pending{root};
    size_t visited = 0;
    while (!pending.empty() && visited < 100000) {
        const DictValue value = pending.back();
        pending.pop_back();
        ++visited;
        value.GetBool();
        value.GetNumber();
        value.GetText();
        for (const DictValue& item : value.Items()) {
            pending.push_back(item);
        }
        for (const char* key : {"EngineDict", "ResourceDict", "Editor", "Text", "0", "1", "5"}) {
            const DictValue child = value.Get(key);
            if (child.IsPresent()) {
                pending.push_back(child);
            }
        }
    }
}

void Require(const testing::AssertionResult& result, const char* promise) {
    if (!result) {
        std::fprintf(stderr, "%s\n", result.message());
    }
    FuzzRequire(static_cast<bool>(result), promise);
}

void TypeToolStory(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> block(data, data + size);
    tttest::Layer layer(block);
    rgtest::RecordingExporter exporter;
    const int result = WriteTypeToolTextStory(&exporter, *layer.info, true);
    FuzzRequire(result == kTypeToolStoryWritten || result == kTypeToolStoryUnparsed ||
                    result == kTypeToolStoryNoData,
                "the type-tool writer answers one of its results");
    Require(exporter.LevelsBalanced(), "the type-tool story's levels balance");
    if (result != kTypeToolStoryWritten) {
        FuzzRequire(exporter.Records().empty(), "a story not written writes nothing");
        FuzzRequire((layer.info->typeToolData != nullptr) == !block.empty(),
                    "a block not written stays with its layer");
    } else {
        FuzzRequire(layer.info->typeToolData == nullptr, "a written block is freed");
    }
}

void Txt2Story(const uint8_t* data, size_t size, uint32_t storyIndex) {
    const size_t headerSize = std::min<size_t>(size, kTypeToolHeaderSize);
    rgtest::RecordingExporter exporter;
    TextContext context(&exporter, size > headerSize ? data + headerSize : nullptr,
                        static_cast<uint32_t>(size - headerSize));
    context.SetTypeToolHeader(headerSize != 0 ? data : nullptr, static_cast<uint32_t>(headerSize));
    const auto layer = txt2test::Layer();
    const int result = context.WriteTxt2TextStory(storyIndex, *layer, true);
    FuzzRequire(result == 0 || result == 1, "the Txt2 writer answers 0 or 1");
    Require(exporter.LevelsBalanced(), "the Txt2 story's levels balance");
    if (result == 0) {
        FuzzRequire(exporter.Records().empty(), "a story not written writes nothing");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tttest::FakeFonts fonts;
    fonts.SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > UINT32_MAX) {
        return 0;
    }
    const uint8_t flags = data[0];
    const uint8_t* rest = size > 1 ? data + 1 : nullptr;
    const size_t restSize = size - 1;
    const ByteOrderGuard order((flags & 4) != 0 ? 1 : 0);
    switch (flags & 3) {
        case 0: {
            AdobeDictProcessor parser;
            if (parser.SetInput(rest, restSize)) {
                parser.Parse();
                Walk(parser.Root());
            }
            break;
        }
        case 1: {
            AdobeEPSDictProcessor parser(rest, restSize);
            parser.Parse();
            Walk(parser.Root());
            break;
        }
        case 2:
            TypeToolStory(rest, restSize);
            break;
        default:
            Txt2Story(rest, restSize, (flags >> 3) & 7);
            break;
    }
    return 0;
}
