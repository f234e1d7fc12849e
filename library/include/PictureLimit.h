// The one limit on the size of a picture read from a file or from memory. Every picture reader
// (BMP, PNG, GIF, the animated image) checks the size a file declares against it before it
// allocates anything, and computes buffer sizes in 64 bits, so that a hostile header can neither
// wrap a size nor make the reader allocate gigabytes.
#pragma once

static const long long kPictureMaxSide = 32768;
static const long long kPictureMaxPixels = 64LL * 1024 * 1024;

inline bool PictureSizeAllowed(long long width, long long height)
{
    return width > 0 && height > 0 && width <= kPictureMaxSide && height <= kPictureMaxSide &&
           width * height <= kPictureMaxPixels;
}

// For sizes that may be zero (an empty buffer, a GIF screen of 0 × 0): only too large is refused.
inline bool PictureSizeTooLarge(long long width, long long height)
{
    return width > kPictureMaxSide || height > kPictureMaxSide || width * height > kPictureMaxPixels;
}
