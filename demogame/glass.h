// Glass and environment materials: specular and environment-map passes
// chained behind scene materials, scene glass, and the glass look of the
// player drawn over a copy of the frame.
#pragma once

typedef struct KHMTL KHMTL;

extern int spectid, envtid; // 0 when their pictures are missing
extern KHMTL *glass_mtl, *glass_spec_mtl, *glass_copy_mtl;
extern int glass_rt;
extern float glassu1, glassv1; // the used part of the target
extern float glass_mix, glass_col_mix;
extern int glass_enabled, glass_col_enabled;
extern float glass_col[2][3];
extern float glass_mix_speed, glass_strength;

void InitSpecular(void);
void InitEnviro(void);
void InitGlass(void);
void SpecularGivenMaterial(KHMTL *material);
void EnviroGivenMaterial(KHMTL *material);
void GlassGivenMaterial(KHMTL *material);
void InitFlickerPal(void);
void FlickerPalGivenMaterial(KHMTL *material);
void ProcessGlass(void);
void DoGlass(void);
