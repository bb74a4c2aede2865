// A font catalogue of the test program's own, installed before any of its tests runs. The
// font mappers are built once per process from the catalogue in place at their first use, so
// the program's mappers are built while it is installed; the machine's catalogue then comes
// back, or, for code that reads the catalogue itself, only after the last test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "fonts/font_mapper.h"
#include "support/fake_font_catalog.h"

namespace rgtest {

// "Sample Sans" regular and bold, each with its own PostScript name.
inline void AddSampleSans(FakeFontCatalog& catalog) {
    catalog.AddTrueTypeFace(u"Sample Sans", 400, false, {u"SampleSans"});
    catalog.AddTrueTypeFace(u"Sample Sans", 700, false, {u"SampleSans-Bold"});
}

class FakeFontEnvironment : public ::testing::Environment {
public:
    FakeFontEnvironment(std::function<void(FakeFontCatalog&)> addFaces,
                        std::function<void()> buildMappers, bool keepInstalled = false)
        : m_addFaces(std::move(addFaces)),
          m_buildMappers(std::move(buildMappers)),
          m_keepInstalled(keepInstalled) {}

    void SetUp() override {
        auto catalog = std::make_shared<FakeFontCatalog>();
        m_addFaces(*catalog);
        SetDefaultFontCatalog(catalog);
        m_buildMappers();
        if (!m_keepInstalled) {
            SetDefaultFontCatalog(nullptr);
        }
    }
    void TearDown() override {
        if (m_keepInstalled) {
            SetDefaultFontCatalog(nullptr);
        }
    }

private:
    std::function<void(FakeFontCatalog&)> m_addFaces;
    std::function<void()> m_buildMappers;
    bool m_keepInstalled;
};

}  // namespace rgtest
