// The legacy type layers' fonts in the Photoshop targets: a small catalogue of the target's
// own, so that runs do not depend on the machine's fonts.
#pragma once

#include <memory>

#include "fonts/font_mapper.h"
#include "psd/legacy_type_tool.h"
#include "support/fake_font_catalog.h"

inline void UseFuzzFonts() {
    auto catalog = std::make_shared<rgtest::FakeFontCatalog>();
    catalog->AddTrueTypeFace(u"Sample Sans", 700, true, {u"SampleSans-Bold"});
    catalog->AddTrueTypeFace(u"Plain Serif", 400, false, {u"PlainSerif"});
    SetDefaultFontCatalog(catalog);
    LegacyTypeFontMapper();
    SetDefaultFontCatalog(nullptr);
}
