// Decimal numbers as the C run-time's strtod reads them in the "C" locale, whatever the
// process's locale is: the export settings always take '.' as the decimal point.
#pragma once

// Like strtod: *end (when end is not null) is set to the first character not used.
double StrtodC(const char* text, char** end);
