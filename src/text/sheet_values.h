// Values of a text run over the style sheets beneath it. Files keep the base character and
// paragraph values in the text engine's sheets and let a run list only what differs, so a
// key the run lacks comes from the sheet it names as its parent, then from the document's
// normal sheet.
#pragma once

#include <array>
#include <string_view>

#include "psd/dict_value.h"

class SheetValues {
public:
    SheetValues() = default;
    // The run's own values, its parent sheet's and the normal sheet's; any may be empty.
    SheetValues(DictValue own, DictValue parent, DictValue normal);
    // Only the run's own values, for a run without sheets beneath it.
    explicit SheetValues(DictValue own);

    // The value of `key` in the first of the three that holds it; empty when none does.
    DictValue Get(std::string_view key) const;

private:
    std::array<DictValue, 3> m_levels;
};

// Element `index` of a sheet set, the index a stored number (truncated); empty when the number
// is absent or names no element.
DictValue SheetOfSet(const DictValue& sheetSet, const DictValue& index);
