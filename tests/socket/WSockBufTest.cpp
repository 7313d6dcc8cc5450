// The send block: filled at its end, drained from its front, reused from
// its start once empty.
#include "socket/WSockBuf.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

// ViewPending returns null for an empty block, so "" is given then rather than building a string
// from a null pointer.
std::string pending(const TBuffer& b)
{
    int len = -1;
    const char* data = b.ViewPending(len);
    return data ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

TEST(WSockBuf, AppendStopsAtCapacity)
{
    TBuffer b(8);
    EXPECT_EQ(b.Append("abcde", 5), 5);
    // Only 3 bytes of room are left after the first 5, so the second append is cut short.
    EXPECT_EQ(b.Append("fghij", 5), 3) << "only the room is taken";
    EXPECT_EQ(b.Append("k", 1), 0) << "a full block takes nothing";
    EXPECT_EQ(pending(b), "abcdefgh");
    EXPECT_EQ(b.WriteIndex(), 8);
}

TEST(WSockBuf, EmptyBlockHasNothingPending)
{
    TBuffer b(16);
    int len = -1;
    EXPECT_EQ(b.ViewPending(len), nullptr);
    EXPECT_EQ(len, 0);
    // Consuming from an empty block takes nothing, whatever count is asked.
    EXPECT_EQ(b.Consume(5), 0);
}

TEST(WSockBuf, ConsumeDrainsTheFrontAndResetsWhenEmpty)
{
    TBuffer b(16);
    ASSERT_EQ(b.Append("0123456789", 10), 10);
    EXPECT_EQ(b.Consume(4), 4);
    EXPECT_EQ(pending(b), "456789");
    // Asking for more than is pending consumes only the 6 bytes left.
    EXPECT_EQ(b.Consume(100), 6);
    // Once the block is empty, both indices return to 0.
    EXPECT_EQ(b.ReadIndex(), 0);
    EXPECT_EQ(b.WriteIndex(), 0);
    // Reused from the start of the area: the whole capacity is free again.
    EXPECT_EQ(b.Append("ABCDEFGHIJKLMNOPQ", 17), 16);
    EXPECT_EQ(pending(b), "ABCDEFGHIJKLMNOP");
}

TEST(WSockBuf, SizeZeroOrLessMeansDefault)
{
    // Zero or a negative size selects the default capacity of 1514.
    EXPECT_EQ(TBuffer(0).Capacity(), 1514);
    EXPECT_EQ(TBuffer(-3).Capacity(), 1514);
    EXPECT_EQ(TBuffer(1460).Capacity(), 1460);
}

TEST(WSockBuf, ResizeKeepsWrittenBytes)
{
    TBuffer b(8);
    ASSERT_EQ(b.Append("abcdef", 6), 6);
    ASSERT_EQ(b.Consume(2), 2);
    // Growing the block keeps the bytes still pending; the consumed "ab" is not among them.
    b.Resize(32);
    EXPECT_EQ(b.Capacity(), 32);
    EXPECT_EQ(pending(b), "cdef");
    b.Resize(4);
    EXPECT_EQ(b.Capacity(), 32) << "smaller than what was written: refused";
    EXPECT_EQ(pending(b), "cdef");
}

} // namespace
} // namespace orv
