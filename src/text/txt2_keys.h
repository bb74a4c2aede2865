// The keys of the Txt2 syntax, which names every key with a number, given the names of what
// they hold: one namespace for each kind of dictionary they are read in.
#pragma once

#include <string_view>

namespace txt2 {

using Key = std::string_view;

// The root: the document's resources and the text engine's part.
namespace root {
inline constexpr Key kResources = "0";
inline constexpr Key kEngine = "1";
}  // namespace root

// The document's resources (root "0"): sets of fonts, style sheets and paragraph sheets.
namespace resources {
inline constexpr Key kFontSet = "1";
inline constexpr Key kStyleSheetSet = "5";
inline constexpr Key kParagraphSheetSet = "6";
}  // namespace resources

// A set of resources: its list, and in each element the resource itself.
namespace set {
inline constexpr Key kList = "0";
inline constexpr Key kResource = "0";
}  // namespace set

// A font resource: its identifier, which holds its PostScript name.
namespace font {
inline constexpr Key kIdentifier = "0";
inline constexpr Key kName = "0";
}  // namespace font

// A style sheet (of the set, or a style run's own): its values and its parent's index.
namespace style_sheet {
inline constexpr Key kParent = "5";
inline constexpr Key kValues = "6";
}  // namespace style_sheet

// A paragraph sheet (of the set, or a paragraph run's own): its values and its parent's index.
namespace paragraph_sheet {
inline constexpr Key kValues = "5";
inline constexpr Key kParent = "6";
}  // namespace paragraph_sheet

// The text engine's part (root "1").
namespace engine {
inline constexpr Key kSettings = "0";
inline constexpr Key kObjects = "1";
inline constexpr Key kDefaultStyle = "2";
}  // namespace engine

// The text settings.
namespace settings {
inline constexpr Key kNormalStyleSheet = "1";
inline constexpr Key kNormalParagraphSheet = "2";
inline constexpr Key kSuperscriptSize = "3";
inline constexpr Key kSuperscriptPosition = "4";
inline constexpr Key kSubscriptSize = "5";
inline constexpr Key kSubscriptPosition = "6";
inline constexpr Key kSmallCapsSize = "7";
}  // namespace settings

// A text object: its model (text and runs) and its view (frames).
namespace object {
inline constexpr Key kModel = "0";
inline constexpr Key kView = "1";
}  // namespace object

// An object's model.
namespace model {
inline constexpr Key kText = "0";
inline constexpr Key kParagraphRuns = "5";
inline constexpr Key kStyleRuns = "6";
inline constexpr Key kFirstKerning = "7";
inline constexpr Key kKerningRuns = "8";
}  // namespace model

// A run array (paragraph, style or kerning runs) and each run: its data, and in the data of
// a paragraph or style run that run's own sheet; its length.
namespace run {
inline constexpr Key kList = "0";
inline constexpr Key kData = "0";
inline constexpr Key kSheet = "0";
inline constexpr Key kLength = "1";
}  // namespace run

// A kerning run's data: its value.
namespace kerning {
inline constexpr Key kValue = "0";
}  // namespace kerning

// An object's view: its frames, each with its entries.
namespace view {
inline constexpr Key kFrames = "2";
inline constexpr Key kFrameEntries = "6";
}  // namespace view

// A frame entry: its anchor, a point in the text's own space, and its bounds.
namespace frame {
inline constexpr Key kAnchor = "0";
inline constexpr Key kPoint = "0";
inline constexpr Key kBounds = "1";
}  // namespace frame

// Paragraph properties.
namespace paragraph {
inline constexpr Key kJustification = "0";
inline constexpr Key kFirstLineIndent = "1";
inline constexpr Key kStartIndent = "2";
inline constexpr Key kEndIndent = "3";
inline constexpr Key kSpaceBefore = "4";
inline constexpr Key kSpaceAfter = "5";
inline constexpr Key kDirection = "33";
}  // namespace paragraph

// A character style.
namespace style {
inline constexpr Key kFont = "0";
inline constexpr Key kFontSize = "1";
inline constexpr Key kAutoLeading = "4";
inline constexpr Key kLeading = "5";
inline constexpr Key kHorizontalScale = "6";
inline constexpr Key kVerticalScale = "7";
inline constexpr Key kTracking = "8";
inline constexpr Key kBaselineShift = "9";
inline constexpr Key kFontCaps = "12";
inline constexpr Key kFontBaseline = "13";
inline constexpr Key kStrikethrough = "15";
inline constexpr Key kUnderline = "16";
inline constexpr Key kFillColour = "53";
inline constexpr Key kStrokeColour = "54";
inline constexpr Key kBlend = "55";
inline constexpr Key kFillOn = "56";
inline constexpr Key kStrokeOn = "57";
inline constexpr Key kLineCap = "61";
inline constexpr Key kLineJoin = "62";
inline constexpr Key kLineWidth = "63";
}  // namespace style

// A style's blend: its mode and opacity.
namespace blend {
inline constexpr Key kMode = "0";
inline constexpr Key kOpacity = "1";
}  // namespace blend

// A colour value: its colour, of a type with its components (alpha first).
namespace colour {
inline constexpr Key kColour = "0";
inline constexpr Key kType = "0";
inline constexpr Key kComponents = "1";
}  // namespace colour

}  // namespace txt2
