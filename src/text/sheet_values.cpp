/*
 * Looks a key up through three levels, the run's own values first, and picks a sheet from a set by
 * a stored number.
 */
#include "text/sheet_values.h"

#include <utility>
#include <vector>

#include "text/numeric.h"

SheetValues::SheetValues(DictValue own, DictValue parent, DictValue normal)
    : m_levels{std::move(own), std::move(parent), std::move(normal)} {}

SheetValues::SheetValues(DictValue own) : m_levels{std::move(own), DictValue(), DictValue()} {}

DictValue SheetValues::Get(std::string_view key) const {
    for (const DictValue& level : m_levels) {
        DictValue value = level.Get(key);
        if (value.IsPresent()) {
            return value;
        }
    }
    return DictValue();
}

DictValue SheetOfSet(const DictValue& sheetSet, const DictValue& index) {
    if (index.Kind() != DictValue::kNumber) {
        return DictValue();
    }
    const int32_t at = TruncToInt32(index.GetNumber());
    const std::vector<DictValue>& sheets = sheetSet.Items();
    // Checked while still signed, before the cast: 2.9 picks element 2, -0.5 picks element 0, and
    // -1 gives an empty value.
    if (at < 0 || static_cast<size_t>(at) >= sheets.size()) {
        return DictValue();
    }
    return sheets[static_cast<size_t>(at)];
}
