// PNG files of RGB pictures, for frame dumps that any viewer opens.
#pragma once

// Writes an 8-bit RGB picture, rows top down; 1 when the file was written.
int HostPngWrite(const char *path, const unsigned char *rgb, unsigned int width, unsigned int height);
