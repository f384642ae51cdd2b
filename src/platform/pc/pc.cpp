/*
 * Moves keys and mouse events through two fixed rings and hands out heap blocks. The keyboard's
 * pointers are offsets that step by 2 and wrap from End to Start; one slot stays unused, so that
 * equal pointers can mean empty. The mouse ring keeps a count instead and can fill its whole
 * array.
 */
#include "platform/pc/pc.hpp"

#include <new>

namespace s2 {
namespace {
std::uint16_t Next(std::uint16_t pointer) {
    pointer = static_cast<std::uint16_t>(pointer + 2);
    return pointer == KeyboardBuffer::End ? KeyboardBuffer::Start : pointer;
}
std::size_t SlotIndex(std::uint16_t pointer) { return static_cast<std::size_t>((pointer - KeyboardBuffer::Start) / 2); }
}  // namespace

bool KeyboardBuffer::Push(std::uint8_t character, std::uint8_t scan) {
    const std::uint16_t next = Next(tail);
    if (next == head) return false;
    slots[SlotIndex(tail)] = Key{character, scan};
    tail = next;
    return true;
}

bool KeyboardBuffer::Peek(Key& key) const {
    if (Empty()) return false;
    key = slots[SlotIndex(head)];
    return true;
}

void KeyboardBuffer::Pop() {
    if (!Empty()) head = Next(head);
}

std::size_t KeyboardBuffer::Count() const {
    // Adding End - Start (32) first keeps a wrapped tail from giving a negative remainder: head
    // 3Ch and tail 20h give (-28 + 32) % 32 / 2 = 2 keys.
    return static_cast<std::size_t>((tail - head + (End - Start)) % (End - Start) / 2);
}

bool MouseQueue::Push(const MouseEvent& event) {
    if (count == Capacity) return false;
    events[(first + count) % Capacity] = event;
    ++count;
    return true;
}

bool MouseQueue::Pop(MouseEvent& event) {
    if (count == 0) return false;
    event = events[first];
    first = (first + 1) % Capacity;
    --count;
    return true;
}

std::unique_ptr<std::uint8_t[]> Heap::Allocate(std::size_t size) {
    if (failNext) {
        failNext = false;
        return nullptr;
    }
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

}  // namespace s2
