// Type data of the plainest stories, for the tests that follow texts through the page and the
// import: one paragraph and one style over each text, the first font of the fixtures' set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/txt2_fixture.h"
#include "text/type_tool_fixtures.h"

namespace storytest {

// A type-tool (TySh) block whose EngineData holds `text`.
inline std::vector<uint8_t> PlainTySh(const std::u16string& text) {
    tttest::StoryData story;
    story.text = text;
    story.paragraphs = {{static_cast<int>(text.size()), ""}};
    story.styles = {{static_cast<int>(text.size()), "/Font 0 /FontSize 12"}};
    return tttest::TySh(tttest::EngineData(story));
}

// A Txt2 block with one text object per text, in order.
inline std::string PlainTxt2(const std::vector<std::u16string>& texts) {
    txt2test::Document document;
    for (const std::u16string& text : texts) {
        txt2test::Object object;
        object.text = text;
        object.styles = {{static_cast<int64_t>(text.size()), "/0 0 /1 12.0"}};
        object.frame = txt2test::Frame(1, 1);
        document.objects.push_back(object);
    }
    return txt2test::Render(document);
}

}  // namespace storytest
