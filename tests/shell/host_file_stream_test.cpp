// The file-backed IStream that the stand-in host hands to the filter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host/lib/rastergate_file_stream.h"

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
    // Four back from the end of six bytes is position 2. The refused seek that follows must not
    // move it, as the reads below show by starting at "c".
    ASSERT_EQ(stream->Seek(Move(-4), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 2u);
    EXPECT_EQ(stream->Seek(Move(-3), STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);

    // A clone has its own position over the same bytes.
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    char text[8] = {};
    // Asks for eight bytes with four left: a short read is still S_OK, and the count tells how
    // much arrived.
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
    // Stat allocates the name when it is called with STATFLAG_DEFAULT, and the caller has to free
    // it.
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(stat.pwcsName), std::u16string(path.begin(), path.end()));
    CoTaskMemFree(stat.pwcsName);

    ULARGE_INTEGER size{};
    size.QuadPart = 3;
    // Cuts the nine bytes down to three; the size is checked on disk after both streams are
    // released.
    ASSERT_EQ(stream->SetSize(size), S_OK);
    ASSERT_EQ(stream->Commit(0), S_OK);
    clone->Release();
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    std::filesystem::remove(path);

    EXPECT_EQ(CreateFileStream("/nonexistent/folder/file"), nullptr);
}

TEST(HostFileStream, DescriptorStreamWritesInOrderAndKeepsItsFirstFailure) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Takes over the write end of the pipe, which the test therefore doesn't close itself.
    IStream* stream = CreateDescriptorStream(ends[1], "pipe");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    ASSERT_EQ(stream->Write("de", 2, nullptr), S_OK);
    ULARGE_INTEGER position{};
    // Moving by 0 from the current position just asks where the stream is, 3 + 2 bytes along. That
    // is answered without a real seek, while the start and the end are refused.
    EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 5u);
    EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
    char text[8] = {};
    ULONG done = 0;
    EXPECT_NE(stream->Read(text, 1, &done), S_OK);
    EXPECT_EQ(stream->Commit(0), S_OK);  // a pipe has nothing to sync
    EXPECT_EQ(StreamWriteError(stream), 0);
    stream->Release();  // closes the write end
    // The five bytes fit in the pipe's buffer, so both writes finished without a reader and are
    // collected here in one read.
    EXPECT_EQ(::read(ends[0], text, sizeof text), 5);
    EXPECT_EQ(std::string(text, 5), "abcde");
    ::close(ends[0]);

    // Linux's /dev/full refuses each write with ENOSPC, which stands in for a disk without space.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    stream = CreateDescriptorStream(full, "/dev/full");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Write("x", 1, &done), STG_E_MEDIUMFULL);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(StreamWriteError(stream), ENOSPC);
    // No further write happens, so Commit fails on account of the earlier one: a caller that
    // ignored the result of Write still learns of it here.
    EXPECT_NE(stream->Commit(0), S_OK);
    stream->Release();
}

}  // namespace
