#pragma once
// The DOS result codes that the file services answer with, one table for the
// program, the host interface and every host system.

#include <cstdint>

namespace s2 {

// DOS result codes, as the run-time reports them.
namespace DosCode {
inline constexpr std::uint16_t Ok = 0;
inline constexpr std::uint16_t FileNotFound = 2;
inline constexpr std::uint16_t PathNotFound = 3;
inline constexpr std::uint16_t TooManyOpenFiles = 4;
inline constexpr std::uint16_t AccessDenied = 5;
inline constexpr std::uint16_t InvalidHandle = 6;
inline constexpr std::uint16_t NoMoreFiles = 18;
inline constexpr std::uint16_t LockViolation = 33;
inline constexpr std::uint16_t ShortRead = 100;
inline constexpr std::uint16_t ShortWrite = 101;
inline constexpr std::uint16_t HeapOverflow = 203;
}  // namespace DosCode

}  // namespace s2
