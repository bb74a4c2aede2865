/*
 * Reads the corpus manifest into rows keyed by column name and turns corpus paths into test names.
 * The manifest's first line supplies the keys for all later lines, so callers look cells up by
 * name and do not depend on column order.
 */
#include "support/corpus.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace rgtest {

namespace {

// An empty cell between two tabs is kept, but nothing follows a final tab: "a\t\tb" gives three
// cells, "a\t" gives one.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream columns(line);
    for (std::string cell; std::getline(columns, cell, '\t');) {
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace

std::vector<ManifestRow> ReadManifest(const std::filesystem::path& corpusDir) {
    std::vector<ManifestRow> rows;
    std::ifstream in(corpusDir / "MANIFEST.tsv");
    std::string line;
    if (!in || !std::getline(in, line)) {
        return rows;
    }
    const std::vector<std::string> header = SplitTabs(line);
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = SplitTabs(line);
        ManifestRow row;
        // Stops at the shorter of the two: a short line leaves its last columns out of the row,
        // and cells beyond the header are dropped.
        for (size_t i = 0; i < cells.size() && i < header.size(); ++i) {
            row[header[i]] = cells[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string Cell(const ManifestRow& row, const std::string& column) {
    const auto cell = row.find(column);
    return cell == row.end() ? std::string() : cell->second;
}

std::string CorpusTestName(const std::string& path) {
    std::string name = path.empty() ? "corpus_missing" : path;
    for (char& c : name) {
        // The cast matters for bytes above 0x7F: isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

}  // namespace rgtest
