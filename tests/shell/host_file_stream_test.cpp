// The file-backed IStream that the stand-in host hands to the filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/rastergate_file_stream.h"

namespace {

LARGE_INTEGER Move(int64_t offset) {
    LARGE_INTEGER move;
    move.QuadPart = offset;
    return move;
}

TEST(HostFileStream, ReadWriteSeekStatAndClone) {
    const std::string path = testing::TempDir() + "rg_host_stream.bin";
    IStream* stream = CreateFileStream(path);
    ASSERT_NE(stream, nullptr);
    ULONG done = 0;
    ASSERT_EQ(stream->Write("abcdef", 6, &done), S_OK);
    EXPECT_EQ(done, 6u);

    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek(Move(-4), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 2u);
    EXPECT_EQ(stream->Seek(Move(-3), STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);

    // A clone has its own position over the same bytes.
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    char text[8] = {};
    ASSERT_EQ(stream->Read(text, 8, &done), S_OK);
    EXPECT_EQ(std::string(text, done), "cdef");
    ASSERT_EQ(clone->Read(text, 2, &done), S_OK);
    EXPECT_EQ(std::string(text, done), "cd");

    // Writing past the end grows the file.
    ASSERT_EQ(clone->Seek(Move(8), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(clone->Write("z", 1, nullptr), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 9u);
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(stat.pwcsName), std::u16string(path.begin(), path.end()));
    CoTaskMemFree(stat.pwcsName);

    ULARGE_INTEGER size{};
    size.QuadPart = 3;
    ASSERT_EQ(stream->SetSize(size), S_OK);
    ASSERT_EQ(stream->Commit(0), S_OK);
    clone->Release();
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    std::filesystem::remove(path);

    EXPECT_EQ(CreateFileStream("/nonexistent/folder/file"), nullptr);
}

}  // namespace
