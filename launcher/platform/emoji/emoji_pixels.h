// Pixel helpers shared by the emoji renderers.
#pragma once
#include <cstddef>

struct RecompEmojiBitmap;

// Premultiplied B, G, R, A pixels to straight-alpha R, G, B, A, in place.
// Pixels with alpha strictly between 0 and 255 get channel * 255 / alpha,
// capped at 255; fully transparent and opaque ones keep their channels.
void emoji_unpremultiply_bgra(unsigned char* pixels, size_t count);

// Hands `pixels` (malloc'd, width * height * 4 bytes) to the bitmap.
void emoji_bitmap_fill(RecompEmojiBitmap* out, int width, int height, unsigned char* pixels);
