// Raw picture files made into textured materials: the particle texture page,
// the shadow gradient and the crate texture, made again at every level start.
#pragma once

typedef struct KHMTL KHMTL;

// 256 x 256 and 64 x 64 pictures of 4 bytes a pixel, stored byte-reversed.
// A non-zero flag makes the material use integer texel coordinates.
KHMTL *CreateAlphaBlendTexture256_32(const char *path, int flag, int alpha_mode, int sort_key, int z_mode);
KHMTL *CreateAlphaBlendTexture64(const char *path, int flag, int alpha_mode, int sort_key);
// 256 x 256 of 2-byte big-endian 15-bit pixels; 0x03E0 is the see-through colour.
KHMTL *CreateAlphaBlendTexture256(const char *path, int flag, int alpha_mode);
// A BMP picture drawn subtractively; untextured when the picture cannot be read.
KHMTL *CreateSubtractiveTexture(const char *path);
// A new material drawing the source's texture with other settings.
KHMTL *CreateCopyMat(KHMTL *source, int flag, int alpha_mode, int z_mode, int filter);
