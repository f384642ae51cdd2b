// The BIOS type-ahead buffer: a ring of sixteen words that holds fifteen keys.

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/pc.hpp"

namespace s2 {
namespace {

// Fills a BIOS-style key ring, reads it back, and checks that keys come out in the order they went
// in. Reading takes two steps: Peek copies the key at the head and reports whether there was one,
// and Pop then moves past it. Drain repeats that pair until Peek fails, so it leaves the buffer
// empty and its result doubles as a record of order. Some tests also set or read head and tail
// directly, because equal pointers mean an empty ring.
std::vector<std::uint8_t> Drain(KeyboardBuffer& buffer) {
    std::vector<std::uint8_t> characters;
    KeyboardBuffer::Key key;
    while (buffer.Peek(key)) {
        characters.push_back(key.character);
        buffer.Pop();
    }
    return characters;
}

TEST(KeyboardBuffer, HoldsFifteenKeysAndDropsFurtherOnes) {
    KeyboardBuffer buffer;
    std::vector<std::uint8_t> pushed;
    for (std::uint8_t i = 0; i < 15; ++i) {
        ASSERT_TRUE(buffer.Push(static_cast<std::uint8_t>('a' + i), static_cast<std::uint8_t>(0x10 + i)));
        pushed.push_back(static_cast<std::uint8_t>('a' + i));
    }
    EXPECT_EQ(buffer.Count(), 15u);
    // The sixteenth key is refused, and the Drain below shows that the refusal overwrote none of
    // the fifteen waiting keys.
    EXPECT_FALSE(buffer.Push('z', 0x2C));
    EXPECT_EQ(buffer.Count(), 15u);
    EXPECT_EQ(Drain(buffer), pushed);
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.Count(), 0u);
}

TEST(KeyboardBuffer, PeekLeavesTheKeyAtTheHead) {
    KeyboardBuffer buffer;
    KeyboardBuffer::Key key;
    EXPECT_FALSE(buffer.Peek(key));
    // A key whose character is zero still counts as a key, so emptiness can't be judged from the
    // character.
    ASSERT_TRUE(buffer.Push(0x00, 0x48));
    ASSERT_TRUE(buffer.Push('q', 0x10));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(buffer.Peek(key));
        EXPECT_EQ(key.character, 0x00);
        EXPECT_EQ(key.scan, 0x48);
    }
    EXPECT_EQ(buffer.Count(), 2u);
}

// Keys pass through every slot many times; head and tail wrap from the end of
// the ring back to its start and stay on word boundaries inside it.
TEST(KeyboardBuffer, HeadAndTailWrapAroundTheRing) {
    KeyboardBuffer buffer;
    std::uint8_t next = 0, expected = 0;
    int pushedInAll = 0;
    for (int round = 0; round < 40; ++round) {
        const int push = 1 + round % 15;
        for (int i = 0; i < push && buffer.Count() < 15; ++i) {
            ASSERT_TRUE(buffer.Push(next++, 0x01));
            ++pushedInAll;
        }
        // The push loop leaves at least one key, so the modulus is never zero and pop stays within
        // 1 to Count. In round 3, four keys wait and 1 + 21 % 4 takes two.
        const int pop = 1 + (round * 7) % static_cast<int>(buffer.Count());
        for (int i = 0; i < pop; ++i) {
            KeyboardBuffer::Key key;
            ASSERT_TRUE(buffer.Peek(key));
            ASSERT_EQ(key.character, expected++) << "round " << round;
            buffer.Pop();
        }
        // Both counters wrap at 256, so the difference is cut back to a byte: next 3 and expected
        // 250 give 9.
        ASSERT_EQ(buffer.Count(), static_cast<std::size_t>(static_cast<std::uint8_t>(next - expected)));
        for (std::uint16_t pointer : {buffer.head, buffer.tail}) {
            ASSERT_GE(pointer, KeyboardBuffer::Start);
            ASSERT_LT(pointer, KeyboardBuffer::End);
            ASSERT_EQ((pointer - KeyboardBuffer::Start) % 2, 0);
        }
    }
    EXPECT_GT(pushedInAll, 100) << "the ring went round several times";
}

TEST(KeyboardBuffer, FullRingAcrossTheEndStillHoldsFifteen) {
    KeyboardBuffer buffer;
    // Two keys fit before the end and thirteen wrap to the start, which leaves the tail one slot
    // below the head.
    buffer.head = buffer.tail = KeyboardBuffer::End - 4;  // two slots before the end
    for (std::uint8_t i = 0; i < 15; ++i) ASSERT_TRUE(buffer.Push(i, 0x01));
    EXPECT_FALSE(buffer.Push(99, 0x01));
    EXPECT_EQ(buffer.Count(), 15u);
    EXPECT_LT(buffer.tail, buffer.head);
    EXPECT_EQ(Drain(buffer).size(), 15u);
}

TEST(KeyboardBuffer, SettingTheTailToTheHeadEmptiesIt) {
    KeyboardBuffer buffer;
    for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(buffer.Push(i, 0x01));
    // Moves the head off its first slot, so that emptying has to work from wherever the head
    // stands.
    buffer.Pop();
    buffer.tail = buffer.head;
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.Count(), 0u);
    ASSERT_TRUE(buffer.Push('x', 0x2D));
    EXPECT_EQ(Drain(buffer), std::vector<std::uint8_t>{'x'});
}

}  // namespace
}  // namespace s2
