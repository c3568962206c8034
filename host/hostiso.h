// An ISO 9660 disc image as the disc device's medium: files looked up by
// their folder path, read at any offset.
#pragma once

#include <string>
#include <vector>

typedef struct HOSTISO HOSTISO;

// Null when the file is not a readable ISO 9660 image.
HOSTISO *HostIsoOpen(const char *image);
void HostIsoClose(HOSTISO *iso);

// Looks a file up component by component, ignoring letter case, a version
// suffix (";1") and the dot that ends a name without extension. Returns 1
// and the file's first sector and size when found.
int HostIsoFind(HOSTISO *iso, const std::vector<std::string> &components, unsigned int *sector,
                unsigned int *size);

// Reads count bytes at offset of the file that starts at sector; returns the
// bytes read, or a negative error.
int HostIsoRead(HOSTISO *iso, unsigned int sector, unsigned int offset, void *data, int count);
