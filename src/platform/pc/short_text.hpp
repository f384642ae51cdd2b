#pragma once
// A length-limited text of single-byte code page 437 characters.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace s2 {

// Bytes of code page 437, at most N of them; assigning a longer text keeps the
// leading N, so every truncation of the program happens here.
template <std::size_t N>
class ShortText {
public:
    ShortText() = default;
    ShortText(std::string_view text) { Assign(text); }  // NOLINT: texts convert like strings
    template <std::size_t M>
    ShortText(const ShortText<M>& other) {
        Assign(other.View());
    }  // NOLINT

    // Replaces the content by the leading N bytes of text.
    void Assign(std::string_view text) {
        length_ = std::min(text.size(), N);
        std::copy_n(text.data(), length_, bytes_.begin());
    }
    // Appends as much of text as still fits.
    ShortText& Append(std::string_view text) {
        const std::size_t room = N - length_;
        const std::size_t take = std::min(room, text.size());
        std::copy_n(text.data(), take, bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
        length_ += take;
        return *this;
    }
    ShortText& Append(char c) { return Append(std::string_view(&c, 1)); }

    std::string_view View() const { return {bytes_.data(), length_}; }
    std::string Str() const { return std::string(View()); }
    std::size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    char operator[](std::size_t i) const { return bytes_[i]; }

    friend bool operator==(const ShortText& a, const ShortText& b) { return a.View() == b.View(); }
    friend bool operator==(const ShortText& a, std::string_view b) { return a.View() == b; }

private:
    std::array<char, N> bytes_{};
    std::size_t length_ = 0;
};

}  // namespace s2
