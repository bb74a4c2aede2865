// Txt2 blocks written in the test: a document of fonts, text settings, a default style and
// text objects, each with its text, paragraph and style runs, kerning and frame, rendered in
// the block's own syntax. Bodies ("/0 1 /1 12.0") are the entries of the dictionary named.
#pragma once

#include <cstdint>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "psd/layer_info.h"
#include "type_tool_fixtures.h"

namespace txt2test {

struct Run {
    Run() = default;
    Run(int64_t runLength, std::string runBody, std::string runSheet = "")
        : length(runLength), body(std::move(runBody)), sheet(std::move(runSheet)) {}

    int64_t length = 0;
    std::string body;   // paragraph properties or character style
    std::string sheet;  // entries of the run's sheet beside them (its parent, "/5" or "/6")
};

struct Object {
    std::u16string text;
    std::vector<Run> paragraphs;  // none: the object has no paragraph runs
    std::vector<Run> styles;
    std::string more;   // further entries of the object's "0" (kerning "/7", "/8")
    std::string frame;  // the body of the object's "1"
};

struct Document {
    std::vector<std::string> fonts = {"SampleSans"};
    std::string styleSheets;  // the entries of root "0"/"5"
    std::string sheets;       // the entries of root "0"/"6"
    std::string settings;
    std::string defaultStyle = "/0 0 /1 12.0";
    std::vector<Object> objects;
};

inline std::string Number(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(17) << value;
    std::string text = out.str();
    // A word without a point reads as an integer; keep doubles doubles.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

inline std::string Render(const Document& d) {
    std::string out = "\n\n<<\n\t/0 <<\n\t\t/1 << /0 [";
    for (const std::string& font : d.fonts) {
        out += " << /0 << /0 << /0 " + tttest::Str(std::u16string(font.begin(), font.end())) +
               " >> >> >>";
    }
    out += " ] >>\n\t\t/5 << " + d.styleSheets + " >>\n\t\t/6 << " + d.sheets +
           " >>\n\t>>\n\t/1 <<\n\t\t/0 << " + d.settings + " >>\n\t\t/1 [";
    for (const Object& o : d.objects) {
        out += "\n\t\t\t<< /0 << /0 " + tttest::Str(o.text);
        if (!o.paragraphs.empty()) {
            out += " /5 << /0 [";
            for (const Run& run : o.paragraphs) {
                out += " << /0 << /0 << " + run.sheet + " /5 << " + run.body + " >> >> >> /1 " +
                       std::to_string(run.length) + " >>";
            }
            out += " ] >>";
        }
        out += " /6 << /0 [";
        for (const Run& run : o.styles) {
            out += " << /0 << /0 << " + run.sheet + " /6 << " + run.body + " >> >> >> /1 " +
                   std::to_string(run.length) + " >>";
        }
        out += " ] >> " + o.more + " >> /1 << " + o.frame + " >> >>";
    }
    out += "\n\t\t]\n\t\t/2 << " + d.defaultStyle + " >>\n\t>>\n>>\n";
    return out;
}

inline std::string Frame(double x, double y, double width = 0, double height = 0) {
    std::string bounds;
    if (width != 0) {
        bounds = " /1 [ 0.0 0.0 " + Number(width) + " " + Number(height) + " ]";
    }
    return "/2 [ << /6 [ << /0 << /0 [ " + Number(x) + " " + Number(y) + " ] >>" + bounds +
           " >> ] >> ]";
}

// A type-tool block whose header holds the transform, in the byte order `littleEndian` names.
inline std::vector<uint8_t> Header(double xx, double xy, double yx, double yy, double tx, double ty,
                                   bool littleEndian = true) {
    return tttest::TySh("", {xx, xy, yx, yy, tx, ty}, littleEndian);
}

inline std::unique_ptr<LayerInfo> Layer(int32_t docHeight = 500) {
    auto layer = std::make_unique<LayerInfo>();
    layer->docHeight = docHeight;
    layer->opacity = 255;
    return layer;
}

}  // namespace txt2test
