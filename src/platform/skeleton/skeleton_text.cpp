/*
 * Scrambles and restores bytes in place; the key sequence ignores the data, so each pass undoes
 * the other when both start at the same byte.
 */
#include "platform/skeleton/skeleton_text.h"

void SkeletonText_Restore(uint8_t* bytes, size_t length)
{
    uint8_t k = kSkeletonTextKey;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] - k);
        k = uint8_t(k * (k + 1));
    }
}

void SkeletonText_Scramble(uint8_t* bytes, size_t length)
{
    uint8_t k = kSkeletonTextKey;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] + k);
        k = uint8_t(k * (k + 1));
    }
}
