/*
 * Turns one page's layer records into a stream of exporter records. WriteImagePage settles the
 * resolution and page size, opens the page and passes the layers to a LayerBuilder, which walks
 * them once in array order. The builder has two modes: a layer record and level for each written
 * layer, or one layer that holds everything as objects, with group paths as nested levels. A close
 * record does not say which level it ends, so the builder tracks the open groups between layers.
 * The resolution lives in g_HorzDpi and g_VertDpi, which a page reads and then updates.
 */
#include "page/page_writer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "base/cb_exception.h"
#include "page/layer_bitmap.h"
#include "page/layer_records.h"
#include "page/text_layers.h"
#include "qnd/layer_helpers.h"
#include "qnd/millipoints.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"

namespace {

constexpr double kDefaultDpi = 96.0;
constexpr double kPointDpi = 72.0;

constexpr int32_t kSectionOpenGroup = 1;
constexpr int32_t kSectionClosedGroup = 2;
constexpr int32_t kSectionEndMarker = 3;

// Serves one page and one Run: the visibility stack, code_ and the story count in text_ are not
// reset for a second.
class LayerBuilder {
public:
    LayerBuilder(CQndExport* exporter, LayerInfo* layers, uint32_t count,
                 const PSD_ICCProfile* profile, bool layersAsObjects, bool firstLayerIs8Bit,
                 LayerPngEncoder encoder)
        : encoder_(encoder),
          exporter_(exporter),
          layers_(layers),
          count_(count),
          profile_(profile),
          layersAsObjects_(layersAsObjects),
          firstLayerIs8Bit_(firstLayerIs8Bit),
          text_(exporter, &record_, count > 0 ? &layers[0] : nullptr) {}

    uint32_t Run();

private:
    bool Zero(uint32_t tag) { return lastWrite_ = exporter_->WriteZeroSizeRecord(tag); }
    void GroupFolder(const LayerInfo& layer);
    // Returns false when an exception ended the page; code_ then holds its code.
    bool Layer(LayerInfo& layer, uint32_t index);
    // Runs one step of a layer; an exception from it ends the page with its code in code_.
    template <typename Step>
    bool Guarded(Step&& step);
    void CloseOpenLevels();

    LayerPngEncoder encoder_;
    CQndExport* exporter_;
    LayerInfo* layers_;
    uint32_t count_;
    const PSD_ICCProfile* profile_;
    bool layersAsObjects_;
    bool firstLayerIs8Bit_;

    // Lent to the transparency, text and bitmap steps in turn, so nothing may rely on its contents
    // after the step that filled it.
    CQuendaFileRecord record_{REC_LAYER_DETAILS, -1};
    bool lastWrite_ = true;
    uint32_t code_ = 0;
    // Can be shorter than groupVisibility_: a marker pushes at once, but a group opens only when
    // its first written member arrives.
    std::vector<std::u16string> openGroups_;
    // Visibility of each group nesting level, outermost first: pushed at a group's end
    // marker, which Photoshop stores before the group's members, and popped at its folder.
    std::vector<bool> groupVisibility_;
    TextLayers text_;
};

uint32_t LayerBuilder::Run() {
    if (layersAsObjects_) {
        Zero(REC_LAYER);
        Zero(REC_OPEN_LEVEL);
        lastWrite_ = WriteLayerRecord(exporter_, true, false, nullptr, 0);
    }
    for (uint32_t i = 0; i < count_; ++i) {
        if (!Layer(layers_[i], i)) {
            CloseOpenLevels();
            return code_;
        }
    }
    if (layersAsObjects_) {
        CloseOpenLevels();
    }
    return lastWrite_ ? 0 : BERR_FILE_WRITE;
}

// Writes one close per open group and one for the shared layer: with two groups open, three
// closes.
void LayerBuilder::CloseOpenLevels() {
    if (!layersAsObjects_) {
        return;
    }
    for (size_t i = 0; i < openGroups_.size(); ++i) {
        Zero(REC_CLOSE_LEVEL);
    }
    openGroups_.clear();
    Zero(REC_CLOSE_LEVEL);
}

void LayerBuilder::GroupFolder(const LayerInfo& layer) {
    // The folder closes its own group only: an empty group (or one whose members were all
    // skipped) was never opened, and its folder must not close the group around it.
    const size_t level = groupVisibility_.size();
    // level was read before this pop, so it counts the folder's own group.
    if (!groupVisibility_.empty()) {
        groupVisibility_.pop_back();
    }
    // The name alone is not enough: with A open, an empty group also called A inside it has level
    // 2 while only one group is open, so nothing is closed. Without a marker, level is 0 and the
    // name decides.
    const bool ownGroupOpen = !openGroups_.empty() && openGroups_.back() == layer.name &&
                              (level == 0 || openGroups_.size() == level);
    if (!ownGroupOpen) {
        return;
    }
    // The group's transparency belongs inside its level, so it goes out before the close. Opacity
    // 204 is passed as 255 - 204 = 51; full opacity with blend mode 0 needs no record.
    if (layer.opacity < 255 || layer.blendMode != 0) {
        lastWrite_ = BuildTransparencyRecord(record_, static_cast<uint8_t>(255 - layer.opacity),
                                             BlendModeToTransparencyType(layer.blendMode)) &&
                     exporter_->WriteRecord(&record_);
    }
    if (lastWrite_) {
        Zero(REC_CLOSE_LEVEL);
    }
    openGroups_.pop_back();
}

template <typename Step>
bool LayerBuilder::Guarded(Step&& step) {
    try {
        step();
        return true;
    } catch (const CBException& error) {
        code_ = static_cast<uint32_t>(error.GetCode());
    } catch (const std::bad_alloc&) {
        code_ = BERR_OUT_OF_MEMORY;
    }
    return false;
}

bool LayerBuilder::Layer(LayerInfo& layer, uint32_t index) {
    if (layersAsObjects_) {
        switch (layer.sectionType) {
            case kSectionEndMarker:
                groupVisibility_.push_back(layer.hidden == 0);
                break;
            case kSectionOpenGroup:
            case kSectionClosedGroup:
                GroupFolder(layer);
                break;
            default:
                break;
        }
    }
    const uint32_t storyIndex = text_.CountLayer(layer);
    if (!HasWritableBitmap(layer)) {
        // True here means skipped, not failed, so Run goes on. The test applies to type layers
        // too.
        return true;
    }

    const bool text = IsTextLayer(layer);
    // Any other non-text kind still gets its layer or groups, but no object in them.
    const bool bitmap = !text && (layer.layerKind == 0 || layer.layerKind == 1);
    LayerPng png;
    if (bitmap) {
        // Encoded before any record of the layer. A picture that cannot be written ends the
        // page as a memory failure does: a document without it would pass for a complete one.
        bool encoded = false;
        if (!Guarded([&] { encoded = encoder_(layer, firstLayerIs8Bit_, png); })) {
            return false;
        }
        if (!encoded) {
            code_ = BERR_OUT_OF_MEMORY;
            return false;
        }
    }

    // Stays true in per-layer mode, where the layer record itself carries the hidden flag.
    bool visible = true;
    if (!layersAsObjects_) {
        Zero(REC_LAYER);
        Zero(REC_OPEN_LEVEL);
        lastWrite_ = WriteLayerRecord(exporter_, layer.flatPage != 0, layer.hidden != 0, layer.name,
                                      static_cast<int32_t>(index));
    } else {
        std::u16string last(layer.name);
        std::vector<std::u16string> groups;
        SplitLayerPath(last, groups);
        lastWrite_ = SyncGroupHierarchy(exporter_, openGroups_, groupVisibility_, groups);
        visible = layer.hidden == 0;
    }

    if (text) {
        if (!Guarded([&] { text_.Write(layer, storyIndex, visible); })) {
            return false;
        }
    } else if (bitmap) {
        BitmapObjectWrite write{exporter_, &record_, profile_, layersAsObjects_, &lastWrite_};
        WriteBitmapObject(write, layer, index, std::move(png));
    }

    // In object mode the level stays open for the next record; SyncGroupHierarchy, GroupFolder or
    // CloseOpenLevels ends it.
    if (!layersAsObjects_) {
        Zero(REC_CLOSE_LEVEL);
    }
    return true;
}

}  // namespace

uint32_t WriteImageLayers(CQndExport* exporter, LayerInfo* layers, uint32_t count,
                          const PSD_ICCProfile* profile, bool layersAsObjects,
                          bool firstLayerIs8Bit) {
    return WriteImageLayersWith(EncodeLayerPng, exporter, layers, count, profile, layersAsObjects,
                                firstLayerIs8Bit);
}

uint32_t WriteImageLayersWith(LayerPngEncoder encoder, CQndExport* exporter, LayerInfo* layers,
                              uint32_t count, const PSD_ICCProfile* profile, bool layersAsObjects,
                              bool firstLayerIs8Bit) {
    if (exporter == nullptr || encoder == nullptr) {
        return BERR_FILE_WRITE;
    }
    // With no layers the builder does not touch the pointer, yet object mode still writes its one
    // empty layer.
    if (layers == nullptr) {
        count = 0;
    }
    LayerBuilder builder(exporter, layers, count, profile, layersAsObjects, firstLayerIs8Bit,
                         encoder);
    return builder.Run();
}

PageResolution ResolutionOfPage(const LayerInfo& first, double horizontal, double vertical) {
    // Down as across: the whole number nearest, as the record's dpi holds it, with 72 read as
    // 96. So two equal stored resolutions always give square pixels, whatever their unit.
    if (vertical > 0.0) {
        // 299.7 becomes 300 and 0.3 is raised to 1; zero, a negative or a value that is not a
        // number skips this step and is kept.
        vertical = std::max(1.0, std::floor(vertical + 0.5));
    }
    // The exact comparison works because a positive vertical is whole by now: 71.6 became 72 and
    // gives 96.
    PageResolution resolution{horizontal, vertical == kPointDpi ? kDefaultDpi : vertical};
    if (first.dpi == 72) {
        resolution.horizontal = kDefaultDpi;
    } else if (first.dpi > 0) {
        resolution.horizontal = first.dpi;
    } else if (!(horizontal > 0.0)) {
        // The negated test also sends a value that is not a number to 96.
        resolution.horizontal = kDefaultDpi;
    }
    return resolution;
}

PageSize SizeOfPage(const LayerInfo& first, const PageResolution& resolution) {
    // Widened before subtracting so that the difference cannot overflow 32 bits. docWidth acts as
    // a right edge: 1100 with a docLeft of 100 is 1000 pixels, which at 96 dpi gives 1000 × 72000
    // / 96 = 750000.
    return PageSize{PixelsToMillipoints(static_cast<int64_t>(first.docWidth) - first.docLeft,
                                        resolution.horizontal),
                    PixelsToMillipoints(static_cast<int64_t>(first.docHeight) - first.docTop,
                                        resolution.vertical)};
}

uint32_t WriteImagePage(CQndExport* exporter, const char16_t* /*path*/, bool isFirstPage,
                        bool layersAsObjects, LayerInfo* layers, uint32_t count,
                        const PSD_ICCProfile* profile) {
    if (exporter == nullptr) {
        return BERR_FILE_WRITE;
    }
    if (layers == nullptr) {
        count = 0;
    }
    const LayerInfo* first = count > 0 ? &layers[0] : nullptr;
    PageSize size{0, 0};
    if (first != nullptr) {
        const PageResolution resolution = ResolutionOfPage(*first, g_HorzDpi, g_VertDpi);
        // Kept for later pages: a first record with a dpi of 0 then takes over this page's
        // horizontal resolution.
        g_HorzDpi = resolution.horizontal;
        g_VertDpi = resolution.vertical;
        size = SizeOfPage(*first, resolution);
    }

    exporter->WriteZeroSizeRecord(isFirstPage ? REC_FIRST_PAGE : REC_NEXT_PAGE);
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
    CQuendaFileRecord record(REC_PAGE_SIZE, kPageSizeRecordSize);
    if (BuildPageSizeRecord(record, static_cast<uint32_t>(size.width),
                            static_cast<uint32_t>(size.height))) {
        exporter->WriteRecord(&record);
    }

    // Grey or colour is the page's, told by its first bitmap: a record without pixels (an
    // empty bottom layer, a group marker) says nothing of it.
    bool firstLayerIs8Bit = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (layers[i].colourDib != nullptr) {
            firstLayerIs8Bit = layers[i].colourDib->biBitCount == 8;
            break;
        }
    }
    const uint32_t result =
        WriteImageLayers(exporter, layers, count, profile, layersAsObjects, firstLayerIs8Bit);
    // Written after a failed layer too, since it pairs with the level opened above; result is
    // answered unchanged.
    exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    return result;
}
