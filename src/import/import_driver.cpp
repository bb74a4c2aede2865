/*
 * Turns a TIFF file into a sequence of records for an exporter. ImportTiffToStream makes the
 * exporter and hands it to ImportTiffDocument, which supplies the setting and the profile holder
 * and turns two kinds of exception into a reported HRESULT. ImportPages works in a fixed order:
 * probe, first page read, header and set-up records, then colour conversion and writing page by
 * page, and last the closing records and the flush. The resolution globals and the colour error
 * text carry results between these steps, so their order matters.
 */
#include "import/import_driver.h"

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
#include "page/page_writer.h"
#include "platform/services.h"
#include "platform/win32.h"
#include "qnd/exporter.h"
#include "qnd/millipoints.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"

namespace {

HRESULT Report(REFCLSID reporter, const char* text) {
    return AtlReportError(reporter, text, 0, static_cast<LPCSTR>(nullptr), GUID_NULL, 0);
}

HRESULT ReportCode(REFCLSID reporter, uint32_t code) {
    CBException error(static_cast<BErrorCode>(code));
    return Report(reporter, error.GetMessage(GetModuleInstance()));
}

// Answers true unless the setting is stored as zero: a key that cannot be opened gives true, and
// `value` starts at 1 for a query that stores nothing.
bool ReadLayersAsObjects(CRegKey& key) {
    if (key.Open(HKEY_CURRENT_USER, kSettingsKey, KEY_READ) != ERROR_SUCCESS) {
        return true;
    }
    DWORD value = 1;
    key.QueryDWORDValue(kLayersAsObjectsValue, value);
    return value != 0;
}

bool WriteHeaderRecord(CQndExport* exporter, CQuendaFileRecord& record) {
    return BuildFileHeaderRecord(record) && exporter->WriteRecord(&record);
}

// Opens two levels, which ImportPages closes at its end with two REC_CLOSE_LEVEL records. The
// extent record or record 87 is left out when it cannot be built, and the import goes on.
void WriteSetUpRecords(CQndExport* exporter, CQuendaFileRecord& record, const PageSize& extent) {
    exporter->WriteZeroSizeRecord(REC_40);
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
    if (BuildDocumentExtentRecord(record, extent.width, extent.height)) {
        exporter->WriteRecord(&record);
    }
    if (BuildRecord87(record)) {
        exporter->WriteRecord(&record);
    }
    exporter->WriteZeroSizeRecord(REC_41);
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
}

// One page read: its records, or the failure's message id and text.
struct PageReadResult {
    LayerInfoArray page;
    BErrorCode code = BERR_NONE;
    // Starts zeroed, so an empty text after a failure means the reader left none and
    // ReportPageFailure falls back on the code.
    char errorText[kPageErrorTextSize] = {};
};

void ReadPage(TIFF* tif, PageTransforms& transforms, int32_t pageIndex, bool layersAsObjects,
              PSD_ICCProfile& profile, PageReadResult& read) {
    {
        ErrorResult result =
            ReadOpenTiffPage(tif, pageIndex, &profile, &read.page.layers, &read.page.count,
                             layersAsObjects, &g_VertDpi, read.errorText, &transforms);
        read.code = result.GetError();
    }
    if (read.code != BERR_NONE) {
        read.page.Reset();
        // Report takes a C string, so the last byte is forced to zero in case the reader filled
        // the whole array.
        read.errorText[kPageErrorTextSize - 1] = '\0';
    }
}

HRESULT ReportPageFailure(REFCLSID reporter, const PageReadResult& read) {
    return read.errorText[0] != '\0' ? Report(reporter, read.errorText)
                                     : ReportCode(reporter, read.code);
}

HRESULT ImportPages(CQndExport* exporter, const char16_t* path, REFCLSID reporter,
                    bool layersAsObjects, PSD_ICCProfile& profile) {
    // One open and one mapping of the file serve the probe and every page.
    TiffFileSession tiff(*path != u'\0' ? path : nullptr);
    PageTransforms transforms;
    uint32_t firstWidth = 0;
    uint32_t firstHeight = 0;
    bool firstBigEndian = false;
    const int32_t pageCount =
        ProbeTiff(tiff.Handle(), &firstWidth, &firstHeight, &g_HorzDpi, &firstBigEndian);

    // The first page is read before the set-up records, so that the document's extent is that
    // page's size as its own page record gives it. Without a readable first page the extent
    // is the probe's size at the current resolution.
    auto read = std::make_unique<PageReadResult>();
    if (pageCount > 0) {
        ReadPage(tiff.Handle(), transforms, 0, layersAsObjects, profile, *read);
    }
    // Worked out after the read, which is given the address of g_VertDpi. A first page that failed
    // is not reported yet: the set-up records go out with this extent, and the loop reports the
    // failure at index 0.
    PageSize extent{PixelsToMillipoints(firstWidth, g_HorzDpi),
                    PixelsToMillipoints(firstHeight, g_VertDpi)};
    if (pageCount > 0 && read->code == BERR_NONE) {
        const LayerInfo& first = read->page.layers[0];
        extent = SizeOfPage(first, ResolutionOfPage(first, g_HorzDpi, g_VertDpi));
    }

    CQuendaFileRecord record(REC_FILE_HEADER, -1);
    if (!record.Init(false) || !WriteHeaderRecord(exporter, record)) {
        return ReportCode(reporter, BERR_HEADER_RECORD);
    }
    WriteSetUpRecords(exporter, record, extent);

    // The first page write that failed is the one reported, once the document is closed.
    uint32_t writeFailure = 0;
    ColourConverter colours(kCmykProfileResource, kSrgbProfileResource);
    for (int32_t pageIndex = 0; pageIndex < pageCount; ++pageIndex) {
        if (pageIndex > 0) {
            // Page 0 was read above; later pages get a fresh result, so no code or text carries
            // over.
            read = std::make_unique<PageReadResult>();
            ReadPage(tiff.Handle(), transforms, pageIndex, layersAsObjects, profile, *read);
        }
        if (read->code != BERR_NONE) {
            return ReportPageFailure(reporter, *read);
        }
        LayerInfoArray& page = read->page;

        InstallColourErrorHandler();
        // Emptied for each page because a text found after the conversion ends the import.
        g_ColourErrorText[0] = '\0';
        colours.Convert(page.layers, page.count, &profile);
        if (g_ColourErrorText[0] != '\0') {
            page.Reset();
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
            // Later pages are still written after a failure. With results 0, 5 and 7 from three
            // pages, 5 is kept.
            writeFailure = written;
        }
        page.Reset();
    }

    exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    exporter->WriteZeroSizeRecord(REC_FILE_END);
    // The destination's own write failures only surface once its buffer is handed over.
    if (!exporter->Flush() && writeFailure == 0) {
        // Flush is the left operand, so it runs even when a page write failed earlier, but its own
        // failure then does not replace that one.
        writeFailure = BERR_FILE_WRITE;
    }
    return writeFailure != 0 ? ReportCode(reporter, writeFailure) : S_OK;
}

}  // namespace

HRESULT ImportTiffDocument(CQndExport* exporter, const char16_t* path, REFCLSID reporter) {
    if (exporter == nullptr) {
        return E_FAIL;
    }
    if (path == nullptr) {
        // ImportPages looks at the first character of the path, so null becomes an empty string
        // here; the TIFF session is given null again for it.
        path = u"";
    }
    CRegKey key;
    PSD_ICCProfile profile;
    try {
        const bool layersAsObjects = ReadLayersAsObjects(key);
        return ImportPages(exporter, path, reporter, layersAsObjects, profile);
    } catch (const CBException& error) {
        // An exception carrying BERR_NONE is reported as out of memory, so that a failure does not
        // go out under the no-error code.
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
    // Destroys the exporter while `guard` still exists.
    exporter.reset();
    return result;
}
