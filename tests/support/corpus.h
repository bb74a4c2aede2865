// The real-file corpus of the test programs: the manifest's rows, the rows a corpus suite runs,
// test names for its files, and the skip where there is no corpus (a user's fresh clone).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rgtest {

// One MANIFEST.tsv line: column name to cell.
using ManifestRow = std::map<std::string, std::string>;

// Every row of `corpusDir`/MANIFEST.tsv; none when the file is missing.
std::vector<ManifestRow> ReadManifest(const std::filesystem::path& corpusDir);

// The row's cell in `column`; empty when it has none.
std::string Cell(const ManifestRow& row, const std::string& column);

// A test name for a corpus file: its path with every byte but letters and digits made '_';
// "corpus_missing" for the empty path of a missing corpus.
std::string CorpusTestName(const std::string& path);

#ifdef RG_CORPUS_DIR
// The test programs' corpus folder.
inline std::filesystem::path CorpusDir() {
    return RG_CORPUS_DIR;
}

// Why a corpus test is skipped: its suite got no file to test.
inline std::string NoCorpusReason() {
    return "no corpus at " + CorpusDir().string() + " (MANIFEST.tsv missing): skipped";
}

// The parameters of a corpus suite: `select` makes one of a manifest row, or nullopt to leave
// the row out. Without any, the suite gets one default parameter (its path empty), whose
// test skips with NoCorpusReason(): the skip shows instead of the suite vanishing.
template <typename Row, typename Select>
std::vector<Row> CorpusRows(Select select) {
    std::vector<Row> rows;
    for (const ManifestRow& cells : ReadManifest(CorpusDir())) {
        if (std::optional<Row> row = select(cells)) {
            rows.push_back(std::move(*row));
        }
    }
    if (rows.empty()) {
        rows.push_back(Row{});
    }
    return rows;
}
#endif

}  // namespace rgtest
