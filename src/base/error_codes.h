// Error codes of the import pipeline: each is also the id of its message in the module's
// string table (0 is no error). Any other id of the table may be carried as a BErrorCode too.
#pragma once

#include <cstdint>

enum BErrorCode : int32_t {
    BERR_NONE = 0,
    BERR_INVALID_PARAMETER = 101,
    BERR_OUT_OF_MEMORY = 102,
    BERR_INVALID_STATE = 110,
    BERR_CANT_CREATE_FILE = 200,
    BERR_CANT_OPEN_FILE = 201,
    BERR_FILE_READ = 202,
    BERR_FILE_WRITE = 203,
    BERR_FILE_DELETE = 204,
    BERR_FILE_SIZE = 208,
    BERR_NOT_TIFF = 318,
    BERR_BAD_PSD = 325,
    BERR_16_BIT_CHANNELS = 543,
    BERR_PSD_COMPRESSION = 544,
    BERR_CMYK_NOT_SUPPORTED = 546,
    BERR_PAGE_NOT_PRESENT = 647,
    BERR_ICC_PROFILE = 648,
    BERR_HEADER_RECORD = 5012,
    BERR_WRONG_DPI = 5013,
    BERR_ERROR_CAPTION = 5014,
    BERR_UNDEFINED = 65535,
};
