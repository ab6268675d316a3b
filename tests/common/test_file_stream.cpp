/*
 * Checks FileStream against files on the test machine's drive C: the results of open,
 * little-endian numbers, and lines and strings ended by LF, NUL or the end of the file. Input is
 * laid down, and output read back, through the host path, so the stream is not checked against
 * itself.
 */
#include "common/file_stream.h"

#include <gtest/gtest.h>

#include "tests/support/machine_root.h"

namespace {

using testsupport::MachineTest;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

class FileStreamTest : public MachineTest {};

TEST_F(FileStreamTest, OpenResults) {
    FileStream f;
    EXPECT_EQ(f.open("C:\\missing.bin", "rb"), 1);
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.open("C:\\new.bin", "wb"), 0);
    EXPECT_EQ(f.writeU32(0x04030201), 0);
    EXPECT_EQ(f.writeCString("hi"), 0);
    EXPECT_EQ(f.close(), 0);
    // The explicit length 7 keeps the final NUL in the expected string: four number bytes, lowest
    // first, then "hi" and its NUL.
    EXPECT_EQ(ReadHostFile(machine.driveC() + "/new.bin"), std::string("\x01\x02\x03\x04hi\0", 7));
}

TEST_F(FileStreamTest, ReadU32NearTheEnd) {
    WriteHostFile(machine.driveC() + "/n.bin", std::string("\x01\x00\x00\x80\xAA\xBB\xCC", 7));
    FileStream f;
    ASSERT_EQ(f.open("C:\\N.BIN", "rb"), 0);  // names resolve ignoring case
    uint32_t v = 0;
    EXPECT_EQ(f.readU32(v), 0);
    EXPECT_EQ(v, 0x80000001u);
    // A number needs four bytes, so a partial one is a failure and not a short value.
    EXPECT_EQ(f.readU32(v), -1);  // 3 bytes left
}

TEST_F(FileStreamTest, LinesInTextAndBinaryMode) {
    WriteHostFile(machine.driveC() + "/t.txt", "one\r\ntwo\r\nthree");
    FileStream f;
    char line[64];
    ASSERT_EQ(f.open("C:\\t.txt", "rt"), 0);
    ASSERT_TRUE(f.readLine(line, sizeof line));
    EXPECT_STREQ(line, "one\n");
    ASSERT_TRUE(f.readLine(line, sizeof line));
    EXPECT_STREQ(line, "two\n");
    ASSERT_TRUE(f.readLine(line, sizeof line));
    EXPECT_STREQ(line, "three");                  // the last line comes without LF ...
    EXPECT_FALSE(f.readLine(line, sizeof line));  // ... and then the end

    // The stream is opened again without a close; binary mode now keeps the CR.
    ASSERT_EQ(f.open("C:\\t.txt", "rb"), 0);
    // Size 4 leaves room for three characters and the NUL, so the next call continues at the CR.
    ASSERT_TRUE(f.readLine(line, 4));  // longer than size - 1: in pieces
    EXPECT_STREQ(line, "one");
    ASSERT_TRUE(f.readLine(line, sizeof line));
    EXPECT_STREQ(line, "\r\n");
}

TEST_F(FileStreamTest, ByteLinesAndCStrings) {
    WriteHostFile(machine.driveC() + "/b.bin", std::string("ab\0cd\nef", 8));
    FileStream f;
    ASSERT_EQ(f.open("C:\\b.bin", "rb"), 0);
    ByteString s;
    // A NUL ends a line just as LF does, but LF is kept in the result.
    ASSERT_TRUE(f.readByteLine(s));
    EXPECT_STREQ(s.c_str(), "ab");  // the NUL is dropped
    ASSERT_TRUE(f.readByteLine(s));
    EXPECT_STREQ(s.c_str(), "cd\n");
    ASSERT_TRUE(f.readByteLine(s));
    EXPECT_STREQ(s.c_str(), "ef");
    EXPECT_FALSE(f.readByteLine(s));

    ASSERT_EQ(f.open("C:\\b.bin", "rb"), 0);
    char text[8];
    EXPECT_EQ(f.readCString(text, sizeof text), 0);
    EXPECT_STREQ(text, "ab");
    // The remaining five bytes would fit the buffer, so the missing NUL causes the failure; they
    // are consumed all the same, and readByte finds the end.
    EXPECT_EQ(f.readCString(text, sizeof text), -1);  // the file ends before a NUL
    EXPECT_EQ(f.readByte(), -1);
}

}  // namespace
