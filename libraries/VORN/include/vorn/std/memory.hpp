#pragma once

#include <cstddef>
#include <type_traits>

namespace vorn::mem {

// Writes the sizeof(T) bytes of `in` to `out`; big-endian unless
// `little_endian`. The caller guarantees the room.
template <bool little_endian, typename BYTE_TYPE, typename T>
int toBytes(const T& in, BYTE_TYPE* out) {
    static_assert(std::is_integral_v<T>, "toBytes converts integers");
    using U = std::make_unsigned_t<T>;
    const U value = static_cast<U>(in);
    constexpr std::size_t n = sizeof(T);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t shift = 8 * (little_endian ? i : n - 1 - i);
        out[i] = static_cast<BYTE_TYPE>((value >> shift) & 0xFFu);
    }
    return 0;
}

// Reads sizeof(T) bytes of `in` as an unsigned integer into `out`; big-endian
// unless `little_endian`. The caller guarantees the bytes are there.
template <bool little_endian, typename BYTE_TYPE, typename T>
int fromBytes(const BYTE_TYPE* in, T& out) {
    static_assert(std::is_integral_v<T>, "fromBytes converts integers");
    using U = std::make_unsigned_t<T>;
    U value = 0;
    constexpr std::size_t n = sizeof(T);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t shift = 8 * (little_endian ? i : n - 1 - i);
        value =
            static_cast<U>(value | (static_cast<U>(static_cast<unsigned char>(in[i])) << shift));
    }
    out = static_cast<T>(value);
    return 0;
}

}  // namespace vorn::mem
