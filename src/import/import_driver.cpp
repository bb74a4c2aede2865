#include "import/import_driver.h"

#include <tiffio.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "base/byte_order.h"
#include "base/cb_exception.h"
#include "com/reg_key.h"
#include "com/report_error.h"
#include "image/icc_profile.h"
#include "import/colour_conversion.h"
#include "import/colour_errors.h"
#include "import/tiff_client.h"
#include "import/tiff_page_reader.h"
#include "page/millipoints.h"
#include "page/page_writer.h"
#include "platform/crt_guard.h"
#include "platform/resources.h"
#include "qnd/exporter.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"

namespace {

constexpr double kDefaultDpi = 96.0;
constexpr double kPointDpi = 72.0;

// A page's layer records while the driver owns them.
class PageLayers {
public:
    PageLayers() = default;
    PageLayers(const PageLayers&) = delete;
    PageLayers& operator=(const PageLayers&) = delete;
    ~PageLayers() { Release(); }

    void Release() {
        if (layers != nullptr) {
            FreePageLayerBlocks(layers, count);
            std::free(layers);
        }
        layers = nullptr;
        count = 0;
    }

    LayerInfo* layers = nullptr;
    uint32_t count = 0;
};

HRESULT Report(REFCLSID reporter, const char* text) {
    return AtlReportError(reporter, text, 0, static_cast<LPCSTR>(nullptr), GUID_NULL, 0);
}

HRESULT ReportCode(REFCLSID reporter, uint32_t code) {
    CBException error(static_cast<BErrorCode>(code));
    return Report(reporter, error.GetMessage(GetModuleInstance()));
}

bool ReadLayersAsObjects(CRegKey& key) {
    if (key.Open(HKEY_CURRENT_USER, kSettingsKey, KEY_READ) != ERROR_SUCCESS) {
        return true;
    }
    DWORD value = 1;
    key.QueryDWORDValue(kLayersAsObjectsValue, value);
    return value != 0;
}

bool ReadResolution(TIFF* tif, uint32_t tag, uint16_t unit, double* dpi) {
    float stored = 0;
    if (TIFFGetField(tif, tag, &stored) == 0 || stored == 0.0f) {
        return false;
    }
    *dpi = ConvertTiffResolution(stored, unit);
    return true;
}

// The vertical resolution that the page reader will set for the first page (YResolution,
// else XResolution, else `current`), 72 read as 96 as the page writer does, so that the
// document's height agrees with the first page's and owes nothing to an earlier import.
double FirstPageVerticalDpi(TIFF* tif, double current) {
    double dpi = current;
    if (tif != nullptr && TIFFSetDirectory(tif, 0)) {
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        ReadResolution(tif, TIFFTAG_XRESOLUTION, unit, &dpi);
        ReadResolution(tif, TIFFTAG_YRESOLUTION, unit, &dpi);
    }
    return dpi == kPointDpi ? kDefaultDpi : dpi;
}

bool WriteHeaderRecord(CQndExport* exporter, CQuendaFileRecord& record) {
    return BuildFileHeaderRecord(record) && exporter->WriteRecord(&record);
}

void WriteSetUpRecords(CQndExport* exporter, CQuendaFileRecord& record, uint32_t width,
                       uint32_t height, double verticalDpi) {
    exporter->WriteZeroSizeRecord(REC_40);
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
    if (BuildDocumentExtentRecord(record, PixelsToMillipoints(width, g_HorzDpi),
                                  PixelsToMillipoints(height, verticalDpi))) {
        exporter->WriteRecord(&record);
    }
    if (BuildRecord87(record)) {
        exporter->WriteRecord(&record);
    }
    exporter->WriteZeroSizeRecord(REC_41);
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
}

HRESULT ImportPages(CQndExport* exporter, const char16_t* path, REFCLSID reporter,
                    bool layersAsObjects, PSD_ICCProfile& profile) {
    // One open and one mapping of the file serve the probe and every page.
    TiffFileSession tiff(*path != u'\0' ? path : nullptr);
    uint32_t firstWidth = 0;
    uint32_t firstHeight = 0;
    bool firstBigEndian = false;
    const int32_t pageCount =
        ProbeTiff(tiff.Handle(), &firstWidth, &firstHeight, &g_HorzDpi, &firstBigEndian);
    const double firstVerticalDpi =
        pageCount > 0 ? FirstPageVerticalDpi(tiff.Handle(), g_VertDpi) : g_VertDpi;

    CQuendaFileRecord record(REC_FILE_HEADER, -1);
    if (!record.Init(false) || !WriteHeaderRecord(exporter, record)) {
        return ReportCode(reporter, BERR_HEADER_RECORD);
    }
    WriteSetUpRecords(exporter, record, firstWidth, firstHeight, firstVerticalDpi);

    // The first page write that failed is the one reported, once the document is closed.
    uint32_t writeFailure = 0;
    ColourConverter colours(kCmykProfileResource, kSrgbProfileResource);
    for (int32_t pageIndex = 0; pageIndex < pageCount; ++pageIndex) {
        char pageErrorText[kPageErrorTextSize] = {};
        PageLayers page;
        BErrorCode code = BERR_NONE;
        {
            ErrorResult result =
                ReadOpenTiffPage(tiff.Handle(), pageIndex, &profile, &page.layers, &page.count,
                                 layersAsObjects, &g_VertDpi, pageErrorText);
            code = result.GetError();
        }
        if (code != BERR_NONE) {
            page.Release();
            pageErrorText[kPageErrorTextSize - 1] = '\0';
            return pageErrorText[0] != '\0' ? Report(reporter, pageErrorText)
                                            : ReportCode(reporter, code);
        }

        InstallColourErrorHandler();
        g_ColourErrorText[0] = '\0';
        colours.Convert(page.layers, page.count, &profile);
        if (g_ColourErrorText[0] != '\0') {
            page.Release();
            return Report(reporter, g_ColourErrorText);
        }

        uint32_t written = 0;
        {
            // The first page's byte order stands for the whole file.
            ByteOrderGuard byteOrder(firstBigEndian ? 0 : 1);
            written = WriteImagePage(exporter, path, pageIndex == 0, layersAsObjects, page.layers,
                                     page.count, &profile);
        }
        if (writeFailure == 0) {
            writeFailure = written;
        }
    }

    exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    exporter->WriteZeroSizeRecord(REC_FILE_END);
    // The destination's own write failures only surface once its buffer is handed over.
    if (!exporter->Flush() && writeFailure == 0) {
        writeFailure = BERR_FILE_WRITE;
    }
    return writeFailure != 0 ? ReportCode(reporter, writeFailure) : S_OK;
}

}  // namespace

void FreePageLayerBlocks(LayerInfo* layers, uint32_t count) {
    if (layers == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        LayerInfo& layer = layers[i];
        if (layer.colourDib != nullptr) {
            FreeDib(layer.colourDib);
        }
        if (layer.alphaDib != nullptr) {
            FreeDib(layer.alphaDib);
        }
        std::free(layer.typeToolData);
        std::free(layer.txt2Data);
        std::free(layer.legacyText.runs);
    }
}

HRESULT ImportTiffDocument(CQndExport* exporter, const char16_t* path, REFCLSID reporter) {
    if (exporter == nullptr) {
        return E_FAIL;
    }
    if (path == nullptr) {
        path = u"";
    }
    CRegKey key;
    PSD_ICCProfile profile;
    try {
        const bool layersAsObjects = ReadLayersAsObjects(key);
        return ImportPages(exporter, path, reporter, layersAsObjects, profile);
    } catch (const CBException& error) {
        return ReportCode(reporter, error.GetCode() != BERR_NONE
                                        ? static_cast<uint32_t>(error.GetCode())
                                        : static_cast<uint32_t>(BERR_OUT_OF_MEMORY));
    } catch (const std::bad_alloc&) {
        return ReportCode(reporter, BERR_OUT_OF_MEMORY);
    }
}

HRESULT ImportTiffToStream(const char16_t* path, IStream* stream, REFCLSID reporter) {
    InvalidParameterGuard guard;
    std::unique_ptr<CExporter> exporter(CreateExporter());
    if (!exporter || !exporter->StartExportToStream(stream)) {
        return E_FAIL;
    }
    const HRESULT result = ImportTiffDocument(exporter.get(), path, reporter);
    exporter.reset();
    return result;
}
